// After a good transfer: userlog.txt and, on Wildcat boards, the node's
// activity log. Each entry is one append under the log's lock, so nodes
// sharing a log never interleave their entries.
#include "transfer/download_log.h"

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "call/write_failures.h"
#include "terminal/output.h"
#include "system/system_services.h"
#include "terminal/timing.h"

namespace verdax {

namespace {

constexpr std::string_view kUserLog = "userlog.txt";
constexpr std::string_view kCrLf = "\r\n";

std::string UserLogEntry(std::string_view fullName, std::string_view shownName,
                         std::string_view date) {
  std::string entry(fullName);
  entry += kCrLf;
  entry += "D/Led:";
  entry += shownName;
  entry += "  on:";
  entry += date;
  entry += kCrLf;
  entry += kCrLf;
  return entry;
}

std::string ActivityLine(std::string_view shownName) {
  return "      * File [" + std::string(shownName) + "] downloaded from Verdax+(tm)" +
         std::string(kCrLf);
}

}  // namespace

std::string ActivityLogPath(const DoorConfiguration& config) {
  std::string name = "ACTIVITY.001";
  if (config.multiNode == "Y") {
    switch (config.nodeId.size()) {
      case 3: name = "ACTIVITY." + config.nodeId; break;
      case 2: name = "ACTIVITY.0" + config.nodeId; break;
      default: name = "ACTIVITY.00" + config.nodeId; break;
    }
  }
  return config.activityLogDir + "\\" + name;
}

void LogDownloads(DoorSession& session, const std::vector<std::string>& names) {
  FileServices& files = session.host.files;
  if (names.empty()) return;

  bool wildcat = UpperCase(session.config.bbsType) == "WILDCAT";
  std::string activityLog = wildcat ? ActivityLogPath(session.config) : std::string();
  std::string date = DateText(session.host.clock);
  bool userLogFailed = false;
  bool activityLogFailed = false;
  for (const std::string& name : names) {
    // The DLF macros show the last file looked up, logging included.
    session.lastLookup =
        LookUpFileInfo(files, session.catalogue, name, session.selection.selectedNumber);
    const FileInfo& info = session.lastLookup;
    // Whole entries only: a full disk must not leave a torn one for the next to follow.
    if (!AppendWhole(files, kUserLog, UserLogEntry(session.caller.fullName, info.shownName, date))) {
      userLogFailed = true;
      ReportWriteFailure(session, ShownPath(files, kUserLog), files.FailureReason());
    }
    if (wildcat && !AppendWhole(files, activityLog, ActivityLine(info.shownName))) {
      activityLogFailed = true;
      ReportWriteFailure(session, ShownPath(files, activityLog), files.FailureReason());
    }
  }
  // The transfer itself stands; the sysop learns which log missed it.
  if (userLogFailed) PrintLocalLine(session.terminal, "Cannot append to " + ShownPath(files, kUserLog));
  if (activityLogFailed)
    PrintLocalLine(session.terminal, "Cannot append to " + ShownPath(files, activityLog));
}

}  // namespace verdax
