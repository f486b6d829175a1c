// The D command: the transfer list, the protocol program's command tail, the
// run and its result; and the start-up check that the program can be found.
#include "transfer/download.h"

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "session/call_log.h"
#include "session/forced_steps.h"
#include "session/node_status.h"
#include "session/write_failures.h"
#include "terminal/keyboard_lamps.h"
#include "terminal/output.h"
#include "terminal/program_search.h"
#include "terminal/system_services.h"
#include "terminal/timing.h"
#include "transfer/download_log.h"
#include "transfer/rip_transfer_scene.h"
#include "transfer/transfer_list.h"
#include "transfer/transfer_progress.h"

namespace verdax {

namespace {

constexpr std::string_view kListName = "tosend.lst";
constexpr std::string_view kProtocolOptions = " pB1024 ha on sz ";
// Meant for a 2400 bps connection; nothing in the door selects it.
[[maybe_unused]] constexpr std::string_view kSlowProtocolOptions = " speed 2400 pB512 ha on sz ";
constexpr std::string_view kGoodTransfer = "Good Transfer..... Complete.!";
constexpr std::string_view kBadTransfer = "BAD Transfer..... Incomplete.!";
constexpr std::string_view kFoundText = " found.... contunuing....>";
constexpr std::string_view kNotFoundText = " Not Fonud!";
constexpr std::string_view kNoListText = "Cannot write the transfer list; nothing was sent.";
// The protocol program's progress: the sysop's screen only, on the row below
// the scrolling window, redrawn in place.
constexpr int kProgressRow = 25;
constexpr int kProgressAttribute = 31;  // bright white on blue
// TRANSFUN's answer when the protocol program is nowhere to be found (the
// runner's own answer for an empty path).
constexpr int16_t kProgramNotFoundStatus = 64;

// The batch as the caller and the logs see it: each marked entry's catalogue
// name, trimmed (a blank slot gives an empty name), in entry order.
std::vector<std::string> BatchNames(const Catalogue& catalogue) {
  std::vector<std::string> names;
  for (int n = 1; n <= CATALOGUE_ENTRIES; ++n) {
    if (catalogue[n].markState != MARK_NONE) names.push_back(TrimText(catalogue[n].fileName));
  }
  return names;
}

// The list line for one name: the file's host path, so the protocol program
// finds a file the catalogue names in DOS form; a name that finds nothing
// goes as given, and a blank slot as an empty line.
std::string ListLine(FileServices& files, const std::string& name) {
  if (name.empty()) return name;
  if (files.FileExists(name)) return files.HostPath(name);
  return name;
}

std::string BuildTransferList(FileServices& files, const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    list += ListLine(files, name);
    list += "\r\n";
  }
  return list;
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

int64_t SizeOnDisk(FileServices& files, const std::string& name) {
  FileInfoRecord info;
  files.GetFileInfo(name, info);
  if (info.year == 0) return -1;
  return static_cast<int64_t>(static_cast<uint16_t>(info.sizeHigh)) * 65536 +
         static_cast<uint16_t>(info.sizeLow);
}

std::string SecondsText(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms) / 1000.0);
  return text;
}

// One line a file in verdax.log. Where the program reported each file
// (verdax-sz) its own bytes, time and rate are logged; otherwise (another
// program, a local logon's copies) the file's size and the batch's time.
void LogTransfer(DoorSession& session, const std::vector<std::string>& names,
                 const TransferProgress& progress, int16_t status, int64_t batchMs) {
  FileServices& files = session.host.files;
  const bool good = status == 0;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    std::string event = std::string("download ") + (good ? "good " : "bad ") + name;
    const FileProgress* file = progress.Find(name);
    int64_t bytes = -1, ms = batchMs, cps = 0;
    if (file != nullptr) {
      bytes = file->bytes;
      cps = file->cps;
      if (file->finished) ms = file->endedMs - file->beganMs;
    } else if (good || progress.Files().empty()) {
      bytes = good ? SizeOnDisk(files, name) : -1;
    } else {
      bytes = 0;  // the program reported its files, and never began this one
    }
    if (bytes >= 0) event += " bytes=" + std::to_string(bytes);
    event += " seconds=" + SecondsText(ms);
    if (cps == 0 && bytes > 0 && ms > 0) cps = bytes * 1000 / ms;
    if (bytes >= 0) event += " cps=" + std::to_string(cps);
    if (!good) event += " code=" + std::to_string(status);
    LogCallEvent(session, event);
  }
  if (!good && !session.lastTransferLine.empty())
    LogCallEvent(session, "transfer bad code=" + std::to_string(status) + ": " +
                              session.lastTransferLine);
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
                 std::string_view listArgument, TransferProgress* progress, int fileCount) {
  std::string tail(portOption);
  tail += kProtocolOptions;
  tail += listArgument;
  std::string path = SRCHPATH(session.host.files, session.host.environment, program);
  Host& host = session.host;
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
  const int16_t status = host.runner.RunProgram(path, tail, [&](std::string_view line) {
    lastLine = line;
    ShowProgress(host, line);
    if (progress != nullptr && progress->Take(line, host.clock.MonotonicMs())) {
      const FileProgress& file = progress->Files().back();
      ShowNodeDoing(session,
                    TransferDoing(static_cast<int>(progress->Files().size()), fileCount,
                                  file.bytes, file.size, file.cps),
                    true);
    }
  });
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
  const std::vector<std::string> names = BatchNames(session.catalogue);
  if (!files.WriteNewFile(listPath, BuildTransferList(files, names))) {
    PrintLocalLine(terminal, kNoListText);
    ReportWriteFailure(session, listPath, files.FailureReason());
    ReportBadTransfer(session);
    return;
  }

  std::string portOption = BuildPortOption(session);
  ShowNodeDoing(session, TransferDoing(0, static_cast<int>(names.size()), 0, -1, 0));
  ClearBothScreens(terminal, 0);
  if (terminal.ripMode) SendRipTransferScene(terminal);
  ShowTransferList(session, names);

  TransferProgress progress;
  const int64_t startedMs = host.clock.MonotonicMs();
  int16_t status = TRANSFUN(session, session.config.protocolProgram, portOption, "@" + listPath,
                            &progress, static_cast<int>(names.size()));
  LogTransfer(session, names, progress, status, host.clock.MonotonicMs() - startedMs);
  if (status == 0) {
    SendLineAt(terminal, kGoodTransfer, 21, 3, terminal.colours.colourBrightYellowOnBlue);
    Pause(host, 2);
    LogDownloads(session, names);
    NoteForcedSent(session);
    // At once, not only at the quit: a hang-up or a time-out later in the
    // call keeps what the caller took, as the counts and the log keep it.
    WriteForcedRecord(session);
    const std::string failure = CountDownloads(files, session.catalogueFile, session.catalogue);
    if (!failure.empty()) {
      const std::string hostPath = ShownPath(files, session.catalogueFile);
      PrintLocalLine(terminal, "Cannot write the download counts to " + hostPath);
      ReportWriteFailure(session, hostPath, failure);
    }
  } else {
    ReportBadTransfer(session);
  }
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
