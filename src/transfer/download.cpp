// The D command: the transfer list, the protocol program's command tail, the
// run and its result; and the start-up check that the program can be found.
#include "transfer/download.h"

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "call/call_log.h"
#include "session/forced_steps.h"
#include "call/node_status.h"
#include "call/write_failures.h"
#include "terminal/keyboard_lamps.h"
#include "terminal/output.h"
#include "system/program_search.h"
#include "system/system_services.h"
#include "terminal/timing.h"
#include "transfer/batch_result.h"
#include "transfer/rip_transfer_scene.h"
#include "transfer/transfer_list.h"
#include "transfer/transfer_progress.h"

namespace verdax {

namespace {

constexpr std::string_view kListName = "tosend.lst";
constexpr std::string_view kProtocolOptions = " pB1024 ha on sz ";
// Meant for a 2400 bps connection; nothing in the door selects it.
[[maybe_unused]] constexpr std::string_view kSlowProtocolOptions = " speed 2400 pB512 ha on sz ";
constexpr std::string_view kBadTransfer = "BAD Transfer..... Incomplete.!";
constexpr std::string_view kFoundText = " found.... contunuing....>";
constexpr std::string_view kNotFoundText = " Not Fonud!";
constexpr std::string_view kNoListText = "Cannot write the transfer list; nothing was sent.";
constexpr std::string_view kMissingText = "Not on the board, so not sent: ";
// Without a byte either way for this long, a transfer is over.
constexpr int64_t kDefaultStallSeconds = 60;
// The protocol program's progress: the sysop's screen only, on the row below
// the scrolling window, redrawn in place.
constexpr int kProgressRow = 25;
constexpr int kProgressAttribute = 31;  // bright white on blue
// TRANSFUN's answer when the protocol program is nowhere to be found (the
// runner's own answer for an empty path).
constexpr int16_t kProgramNotFoundStatus = 64;

// The batch as the caller and the logs see it: each marked entry's catalogue
// name, trimmed (a blank slot gives an empty name), in entry order; a file
// that is not on the board is found now, before anything runs.
std::vector<BatchEntry> MarkedBatch(FileServices& files, const Catalogue& catalogue) {
  std::vector<BatchEntry> batch;
  for (int n = 1; n <= CATALOGUE_ENTRIES; ++n) {
    if (catalogue[n].markState == MARK_NONE) continue;
    BatchEntry entry;
    entry.entry = n;
    entry.name = TrimText(catalogue[n].fileName);
    entry.missing = !entry.name.empty() && files.FileExists(entry.name) == 0;
    batch.push_back(std::move(entry));
  }
  return batch;
}

std::vector<std::string> Names(const std::vector<BatchEntry>& batch) {
  std::vector<std::string> names;
  for (const BatchEntry& entry : batch) names.push_back(entry.name);
  return names;
}

// The list line for each file on the board is its host path, so the protocol
// program finds a file the catalogue names in DOS form; a blank slot is an
// empty line, and a missing file is left out, so the rest still goes.
std::string BuildTransferList(FileServices& files, const std::vector<BatchEntry>& batch) {
  std::string list;
  for (const BatchEntry& entry : batch) {
    if (entry.missing) continue;
    if (!entry.name.empty()) list += files.HostPath(entry.name);
    list += "\r\n";
  }
  return list;
}

int ListedFiles(const std::vector<BatchEntry>& batch) {
  int listed = 0;
  for (const BatchEntry& entry : batch)
    if (!entry.name.empty() && !entry.missing) ++listed;
  return listed;
}

// Each missing file named to the caller, on the local screen and in verdax.log.
void ReportMissing(DoorSession& session, const std::vector<BatchEntry>& batch) {
  for (const BatchEntry& entry : batch) {
    if (!entry.missing) continue;
    SendLine(session.terminal, std::string(kMissingText) + BaseName(entry.name),
             session.terminal.colours.colourBrightYellowOnRed);
    LogCallEvent(session, "download missing " + entry.name + ": not found as " +
                              session.host.files.HostPath(entry.name));
  }
}

// A setting of whole seconds, at least one; the default for anything else.
int64_t StallSeconds(Environment& environment) {
  const std::string text = environment.Get("VERDAX_STALL_SECONDS").value_or("");
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return kDefaultStallSeconds;
  const int64_t seconds = std::stoll(text);
  return seconds >= 1 ? seconds : kDefaultStallSeconds;
}

void ReportBadTransfer(DoorSession& session) {
  Terminal& terminal = session.terminal;
  SendLineAt(terminal, kBadTransfer, 23, 3, terminal.colours.colourBrightYellowOnRed);
  Pause(session.host, 4);
}

// Deletes the list however the download ends (a lost carrier leaves by an
// exception from the confirmation prompt).
class ListFileGuard {
 public:
  ListFileGuard(FileServices& files, std::string path) : files_(files), path_(std::move(path)) {}
  ~ListFileGuard() {
    if (files_.FileExists(path_)) files_.DeleteFile(path_);
  }
  ListFileGuard(const ListFileGuard&) = delete;
  ListFileGuard& operator=(const ListFileGuard&) = delete;

 private:
  FileServices& files_;
  std::string path_;
};

// SRCHPATH's answer is the name itself (in the current directory or after a
// PATH directory), not the name with an extension added.
bool FoundUnderOwnName(std::string_view found, std::string_view name) {
  if (name.empty() || found.size() < name.size()) return false;
  size_t start = found.size() - name.size();
  if (UpperCase(found.substr(start)) != UpperCase(name)) return false;
  if (start == 0) return true;
  char before = found[start - 1];
  return before == '/' || before == '\\' || before == ':';
}

// A line longer than the row loses its start, not its end: the end is where
// a copy's directory and the names of files not sent are.
std::string FitToRow(std::string_view line) {
  if (line.size() <= static_cast<size_t>(kScreenColumns)) return std::string(line);
  constexpr std::string_view kCut = "...";
  return std::string(kCut) + std::string(line.substr(line.size() - (kScreenColumns - kCut.size())));
}

// The result with the program's last line, in a shorter form when the long
// one does not fit on the row (rows 21 and 23 say good or bad in words too).
std::string ResultLine(int16_t status, std::string_view program, std::string_view lastLine) {
  const std::string code = std::to_string(status);
  const std::string result = status == 0 ? "Transfer ended well" : "Transfer failed (code " + code + ")";
  if (lastLine.empty()) return result;
  std::string line = result + ": " + std::string(lastLine);
  if (line.size() <= static_cast<size_t>(kScreenColumns)) return line;
  // The program's own name in front of its line says nothing new here.
  const size_t slash = program.find_last_of("/\\");
  const std::string name(slash == std::string_view::npos ? program : program.substr(slash + 1));
  std::string_view rest = lastLine;
  if (!name.empty() && rest.starts_with(name + ": ")) rest.remove_prefix(name.size() + 2);
  return (status == 0 ? "Ended well: " : "Failed (code " + code + "): ") + std::string(rest);
}

void ShowProgress(Host& host, std::string_view line) {
  std::string text = FitToRow(line);
  text.resize(kScreenColumns, ' ');
  WriteScreenDirect(host, text, kProgressRow, 1, kProgressAttribute);
}

}  // namespace

std::string TransferListPath(DoorSession& session) {
  std::string directory = session.host.files.RunDirectory();
  // The path goes into the command tail, which splits at blanks.
  if (directory.empty() || directory.find_first_of(" \t") != std::string::npos) return {};
  return directory + "/" + std::string(kListName);
}

std::string BuildPortOption(const DoorSession& session) {
  const DoorConfiguration& config = session.config;
  if (config.portAddressSetting == "0") return "port " + session.caller.portDigit;
  return "portx " + config.portAddressSetting + "," + TrimText(config.irqSetting);
}

int16_t TRANSFUN(DoorSession& session, std::string_view program, std::string_view portOption,
                 std::string_view listArgument, TransferProgress* progress, int fileCount,
                 bool* stalled) {
  std::string tail(portOption);
  tail += kProtocolOptions;
  tail += listArgument;
  std::string path = SRCHPATH(session.host.files, session.host.environment, program);
  Host& host = session.host;
  if (stalled != nullptr) *stalled = false;
  if (path.empty()) {
    // Nothing to run: say so, rather than the runner's code for an empty path.
    session.lastTransferLine =
        program.empty() ? std::string("Transfer failed: no protocol program is set")
                        : "Transfer failed: " + std::string(program) +
                              " not found in the board directory or on PATH";
    ShowProgress(host, session.lastTransferLine);
    return kProgramNotFoundStatus;
  }
  std::string lastLine;
  // Row 25 and the node's status give the bytes on the caller's line, by
  // the door's own count, at every line and every second between them.
  auto showFile = [&](int64_t now, bool row) {
    const FileProgress& file = progress->Files().back();
    int64_t cps = TransferProgress::RateOnLine(file, now);
    if (cps == 0) cps = file.cps;  // no time gone by the door's clock yet
    if (row) {
      ShowProgress(host, "Sending " + file.name + ": " + std::to_string(file.onLine) + " of " +
                             std::to_string(file.size) + " bytes, " + std::to_string(cps) + " cps");
    }
    ShowNodeDoing(session, TransferDoing(progress->Begun(), fileCount, file.onLine, file.size, cps),
                  true);
  };
  ProgramWatch watch;
  watch.stallMs = StallSeconds(host.environment) * 1000;
  watch.onErrorLine = [&](std::string_view line) {
    lastLine = line;
    const int64_t now = host.clock.MonotonicMs();
    if (progress == nullptr || !progress->Take(line, now, host.runner.HeldForCaller())) {
      ShowProgress(host, line);
      return;
    }
    const FileProgress& file = progress->Files().back();
    const bool counting = file.outcome == FileOutcome::kSending && file.size >= 0;
    if (!counting) ShowProgress(host, line);
    showFile(now, counting);
  };
  watch.onTick = [&] {
    if (progress == nullptr || progress->Files().empty()) return;
    progress->Update(host.runner.HeldForCaller());
    const FileProgress& file = progress->Files().back();
    if (file.outcome == FileOutcome::kSending && file.size >= 0) showFile(host.clock.MonotonicMs(), true);
  };
  const int16_t status = host.runner.RunWatched(path, tail, watch);
  if (stalled != nullptr) *stalled = host.runner.LastRunStalled();
  if (progress != nullptr) progress->Update(host.runner.HeldForCaller());
  session.lastTransferLine = lastLine;
  ShowProgress(host, ResultLine(status, path, lastLine));
  return status;
}

void RunDownload(DoorSession& session) {
  Host& host = session.host;
  Terminal& terminal = session.terminal;
  FileServices& files = host.files;

  std::string listPath = TransferListPath(session);
  if (listPath.empty()) {
    PrintLocalLine(terminal, kNoListText);
    ReportWriteFailure(session, kListName, "no private directory for it: " + files.FailureReason());
    ReportBadTransfer(session);
    return;
  }
  if (files.FileExists(listPath)) files.DeleteFile(listPath);
  ListFileGuard guard(files, listPath);
  // Only the protocol program sees host paths; the confirmation list and the
  // logs show the catalogue's names, as on the board the door was made for.
  std::vector<BatchEntry> batch = MarkedBatch(files, session.catalogue);
  if (!files.WriteNewFile(listPath, BuildTransferList(files, batch))) {
    PrintLocalLine(terminal, kNoListText);
    ReportWriteFailure(session, listPath, files.FailureReason());
    ReportBadTransfer(session);
    return;
  }

  std::string portOption = BuildPortOption(session);
  const int listed = ListedFiles(batch);
  ShowNodeDoing(session, TransferDoing(0, listed, 0, -1, 0));
  ClearBothScreens(terminal, 0);
  if (terminal.ripMode) SendRipTransferScene(terminal);
  ShowTransferList(session, Names(batch));
  ReportMissing(session, batch);

  TransferProgress progress;
  BatchRun run;
  const int64_t startedMs = host.clock.MonotonicMs();
  run.status = TRANSFUN(session, session.config.protocolProgram, portOption, "@" + listPath,
                        &progress, listed, &run.stalled);
  run.endedMs = host.clock.MonotonicMs();
  run.batchMs = run.endedMs - startedMs;
  run.stallSeconds = StallSeconds(host.environment);
  run.heldAtEnd = host.runner.HeldForCaller();
  JudgeBatch(batch, progress, run);
  LogBatch(session, batch, progress, run);
  FinishBatch(session, batch, run);
}

void CheckProtocolProgram(DoorSession& session) {
  Host& host = session.host;
  Terminal& terminal = session.terminal;
  std::string& program = session.config.protocolProgram;

  // The bare executable (a host program such as verdax-sz) counts as found.
  std::string candidate = SRCHPATH(host.files, host.environment, program);
  bool found = FoundUnderOwnName(candidate, program);
  if (!found && !program.empty()) found = !SRCHPATH(host.files, host.environment, program + ".COM").empty();
  if (!found) {
    candidate = program.empty() ? "" : SRCHPATH(host.files, host.environment, program + ".EXE");
    if (!candidate.empty()) {
      program = candidate;
      found = true;
    }
  }
  if (found) {
    PrintLocalLine(terminal, program + std::string(kFoundText));
    return;
  }
  PlayTune(host, 8);
  PlayTune(host, 9);
  PrintLocalLine(terminal, program + std::string(kNotFoundText));
  const std::string configFile = session.config.nodeConfigName.empty()
                                     ? host.files.HostPath(session.config.configFilePath)
                                     : host.files.HostPath(session.config.nodeConfigName);
  LogWarning(session, "protocol program not found: " + program + " (line 7 of " + configFile +
                          ") in the board directory or along PATH=" +
                          host.environment.Get("PATH").value_or("") + "; downloads will fail");
  Pause(host, 5);
}

}  // namespace verdax
