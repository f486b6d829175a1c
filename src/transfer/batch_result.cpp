/*
 * Settles a batch once the protocol program has ended. JudgeBatch must come first: it matches the
 * program's reports to the entries and sets arrived, which LogBatch and FinishBatch then read.
 * Both of these count with Count and ask WhollyGood, so the log and the caller's screen agree on
 * the result. FinishBatch shows the result, pauses and then credits the files that arrived; a bad
 * batch with no arrivals gets no credit. Blank slots stay out of the counts and take the verdict
 * of the batch.
 */
#include "transfer/batch_result.h"

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "call/call_log.h"
#include "session/forced_steps.h"
#include "call/write_failures.h"
#include "terminal/output.h"
#include "system/system_services.h"
#include "terminal/timing.h"
#include "transfer/download_log.h"

namespace verdax {

namespace {

constexpr std::string_view kGoodTransfer = "Good Transfer..... Complete.!";
constexpr std::string_view kBadTransfer = "BAD Transfer..... Incomplete.!";
constexpr std::string_view kNotSentLead = "Not sent: ";
// Result lines start at column 3 and stay off the last column.
constexpr size_t kResultRoom = 77;

int64_t SizeOnDisk(FileServices& files, const std::string& name) {
  FileInfoRecord info;
  files.GetFileInfo(name, info);
  // A year of 0 is taken as no file found; -1 then stands for an unknown size.
  if (info.year == 0) return -1;
  // Each half passes through uint16_t so that a set top bit does not make it negative: high 1 and
  // low 0x8000 give 65536 + 32768 = 98304.
  return static_cast<int64_t>(static_cast<uint16_t>(info.sizeHigh)) * 65536 +
         static_cast<uint16_t>(info.sizeLow);
}

std::string SecondsText(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms) / 1000.0);
  return text;
}

bool Listed(const BatchEntry& entry) { return !entry.name.empty(); }

// Blank slots are in neither number. A missing file counts as listed, so it keeps a batch from
// being wholly good.
struct Tally {
  int listed = 0, arrived = 0;
};

Tally Count(const std::vector<BatchEntry>& batch) {
  Tally tally;
  for (const BatchEntry& entry : batch) {
    if (!Listed(entry)) continue;
    ++tally.listed;
    if (entry.arrived) ++tally.arrived;
  }
  return tally;
}

bool WhollyGood(const Tally& tally, const BatchRun& run) {
  // With only blank slots there is no file to judge by, and 0 == 0 would pass as good, so the exit
  // status decides.
  return tally.listed == 0 ? run.status == 0 : tally.arrived == tally.listed;
}

// The credit steps act on the marked entries: those that did not arrive are
// set aside while they run, and marked as before afterwards.
class OnlyArrivedMarked {
 public:
  // Each entry number may occur only once in the batch: a second pass would save MARK_NONE, and
  // the destructor, restoring in order, would leave the entry unmarked. The catalogue must outlive
  // this object.
  OnlyArrivedMarked(Catalogue& catalogue, const std::vector<BatchEntry>& batch)
      : catalogue_(catalogue) {
    for (const BatchEntry& entry : batch) {
      if (entry.arrived) continue;
      CatalogueEntry& slot = catalogue_[static_cast<size_t>(entry.entry)];
      aside_.push_back({entry.entry, slot.markState});
      slot.markState = MARK_NONE;
    }
  }
  // Runs on every way out of CreditArrived, an exception included, so the marks are not lost when
  // a credit step fails.
  ~OnlyArrivedMarked() {
    for (const auto& [entry, mark] : aside_) catalogue_[static_cast<size_t>(entry)].markState = mark;
  }
  OnlyArrivedMarked(const OnlyArrivedMarked&) = delete;
  OnlyArrivedMarked& operator=(const OnlyArrivedMarked&) = delete;

 private:
  Catalogue& catalogue_;
  std::vector<std::pair<int, int16_t>> aside_;
};

void CreditArrived(DoorSession& session, const std::vector<BatchEntry>& batch) {
  FileServices& files = session.host.files;
  std::vector<std::string> names;
  // A blank slot that was judged arrived adds an empty name here.
  for (const BatchEntry& entry : batch)
    if (entry.arrived) names.push_back(entry.name);
  LogDownloads(session, names);
  // Must stand before the steps that go by the marks, and lives to the end of the function so that
  // the download counts see the same marks.
  OnlyArrivedMarked aside(session.catalogue, batch);
  NoteForcedSent(session);
  // At once, not only at the quit: a hang-up or a time-out later in the
  // call keeps what the caller took, as the counts and the log keep it.
  WriteForcedRecord(session);
  const std::string failure = CountDownloads(files, session.catalogueFile, session.catalogue);
  if (!failure.empty()) {
    const std::string hostPath = ShownPath(files, session.catalogueFile);
    PrintLocalLine(session.terminal, "Cannot write the download counts to " + hostPath);
    ReportWriteFailure(session, hostPath, failure);
  }
}

}  // namespace

std::string NamesThatFit(const std::vector<std::string>& names, std::string_view lead, size_t room) {
  std::string line(lead);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string next = line + (i == 0 ? "" : ", ") + names[i];
    const size_t left = names.size() - i - 1;
    // Room is kept for the "and N more" that a later name may need.
    const std::string more = left == 0 ? "" : " and " + std::to_string(left) + " more";
    // The first name is taken without this test. With A.ZIP, B.ZIP and C.ZIP, the lead "Not sent:
    // " and room 28, adding B.ZIP would need 22 + 11 = 33 columns, so the line becomes "Not sent:
    // A.ZIP and 2 more".
    if (next.size() + (left == 0 ? 0 : more.size()) > room && i > 0) {
      return line + " and " + std::to_string(names.size() - i) + " more";
    }
    line = std::move(next);
  }
  // A single name is accepted at whatever length, so it is cut here.
  if (line.size() > room) line.resize(room);
  return line;
}

void JudgeBatch(std::vector<BatchEntry>& batch, const TransferProgress& progress,
                const BatchRun& run) {
  const std::vector<FileProgress>& reports = progress.Files();
  std::vector<bool> used(reports.size(), false);
  for (BatchEntry& entry : batch) {
    if (!Listed(entry)) continue;
    if (!entry.missing) {
      // Each report serves one entry, in batch order (a name may be listed twice).
      const std::string wanted = UpperCase(BaseName(entry.name));
      // Names are compared without directory and case, as the two sides may write the same file
      // differently. An entry that finds no free report keeps its -1.
      for (size_t i = 0; i < reports.size(); ++i) {
        if (used[i] || UpperCase(BaseName(reports[i].name)) != wanted) continue;
        used[i] = true;
        entry.report = static_cast<int>(i);
        break;
      }
    }
    // Tested first, so that an exit status of 0 cannot count a file that was left out of the list.
    if (entry.missing) {
      entry.arrived = false;
    } else if (progress.HasVerdicts()) {
      // Once the program gives verdicts, a file without a report has not arrived, even if the
      // status is 0.
      entry.arrived = entry.report >= 0 && reports[static_cast<size_t>(entry.report)].outcome ==
                                               FileOutcome::kSent;
    } else {
      entry.arrived = run.status == 0;  // a program that reports no file: its status says
    }
  }
  // A blank slot goes with the batch: counted when everything else arrived.
  const bool good = WhollyGood(Count(batch), run);
  // Count skips blank slots, so their flags had no part in the verdict they receive here.
  for (BatchEntry& entry : batch)
    if (!Listed(entry)) entry.arrived = good;
}

void LogBatch(DoorSession& session, const std::vector<BatchEntry>& batch,
              const TransferProgress& progress, const BatchRun& run) {
  FileServices& files = session.host.files;
  const std::vector<FileProgress>& reports = progress.Files();
  for (const BatchEntry& entry : batch) {
    if (!Listed(entry) || entry.missing) continue;
    std::string event = std::string("download ") + (entry.arrived ? "good " : "bad ") + entry.name;
    const FileProgress* file =
        entry.report >= 0 ? &reports[static_cast<size_t>(entry.report)] : nullptr;
    // A bytes value of -1 means unknown and keeps both bytes= and cps= out of the line. A file
    // without a report of its own is given the time of the whole run.
    int64_t bytes = -1, ms = run.batchMs, cps = 0;
    if (file != nullptr) {
      // What reached the caller's line: all of a file whose end was answered.
      bytes = file->outcome == FileOutcome::kSent || (entry.arrived && !progress.HasVerdicts())
                  ? file->bytes
                  : file->onLine;
      // The program's own time for a sent file is preferred; otherwise the door's clock is used,
      // and a file that never finished is timed up to the end of the run.
      if (file->outcome == FileOutcome::kSent && file->programMs > 0) {
        ms = file->programMs;
      } else {
        ms = (file->finished ? file->endedMs : run.endedMs) - file->beganMs;
      }
      if (file->outcome == FileOutcome::kSent) cps = file->cps;  // when no time can be told
    } else if (entry.arrived || reports.empty()) {
      // Without reports the size on disk stands in for the bytes sent, but only for a file that
      // arrived; how far a failed one got is not known.
      bytes = entry.arrived ? SizeOnDisk(files, entry.name) : -1;
    } else {
      bytes = 0;  // the program reported its files, and never began this one
    }
    // Multiplies before dividing, to keep the precision of whole numbers: 150000 bytes in 12500 ms
    // give 12000 cps. Without a usable time the program's own figure stays.
    if (bytes >= 0 && ms > 0) cps = bytes * 1000 / ms;
    if (bytes >= 0) event += " bytes=" + std::to_string(bytes);
    event += " seconds=" + SecondsText(ms);
    if (bytes >= 0) event += " cps=" + std::to_string(cps);
    // The program's reason goes before the code, which ends the line as ever.
    if (!entry.arrived && file != nullptr && !file->reason.empty()) event += " (" + file->reason + ")";
    if (!entry.arrived) event += " code=" + std::to_string(run.status);
    LogCallEvent(session, event);
  }
  if (run.stalled) {
    LogCallEvent(session, "transfer stalled: nothing moved for " + std::to_string(run.stallSeconds) +
                              " s, so the program was ended");
  }
  // Missing files are in this count though they got no line above: two of three sent with status 0
  // still logs "transfer part 2 of 3 arrived code=0".
  const Tally tally = Count(batch);
  if (WhollyGood(tally, run)) return;
  const std::string code = " code=" + std::to_string(run.status);
  std::string event;
  if (tally.arrived == 0) {
    // With no arrivals the extra line is there for the program's last words, so without them it is
    // left out.
    if (session.lastTransferLine.empty()) return;
    event = "transfer bad" + code;
  } else {
    event = "transfer part " + std::to_string(tally.arrived) + " of " +
            std::to_string(tally.listed) + " arrived" + code;
  }
  if (!session.lastTransferLine.empty()) event += ": " + session.lastTransferLine;
  LogCallEvent(session, event);
}

void FinishBatch(DoorSession& session, const std::vector<BatchEntry>& batch,
                 const BatchRun& run) {
  Terminal& terminal = session.terminal;
  const ColourSet& colours = terminal.colours;
  const Tally tally = Count(batch);
  if (run.stalled) {
    SendLineAt(terminal,
               "Nothing moved for " + std::to_string(run.stallSeconds) +
                   " seconds: the transfer was stopped.",
               20, 3, colours.colourBrightYellowOnRed);
  }
  if (WhollyGood(tally, run)) {
    SendLineAt(terminal, kGoodTransfer, 21, 3, colours.colourBrightYellowOnBlue);
    Pause(session.host, 2);
    CreditArrived(session, batch);
    return;
  }
  // Asked only after WhollyGood, because a batch of blank slots with status 0 also has no arrivals
  // and yet is good.
  if (tally.arrived == 0) {
    SendLineAt(terminal, kBadTransfer, 23, 3, colours.colourBrightYellowOnRed);
    Pause(session.host, 4);
    return;
  }
  // Includes the files missing from the board, so the names match the gap between the two numbers
  // shown.
  std::vector<std::string> notSent;
  for (const BatchEntry& entry : batch)
    if (Listed(entry) && !entry.arrived) notSent.push_back(BaseName(entry.name));  // as listed
  SendLineAt(terminal,
             std::to_string(tally.arrived) + " of " + std::to_string(tally.listed) +
                 " files arrived.",
             21, 3, colours.colourBrightYellowOnBlue);
  SendLineAt(terminal, NamesThatFit(notSent, kNotSentLead, kResultRoom), 22, 3,
             colours.colourBrightYellowOnRed);
  Pause(session.host, 4);
  CreditArrived(session, batch);
}

}  // namespace verdax
