// The node's name and its lock file, held from the start of the call to its end.
#include "call/node_lock.h"

#include <cctype>

#include "call/call_log.h"
#include "system/system_services.h"

namespace verdax {

namespace {

// Long enough for any node number a board gives: nodes are told apart by the whole of it.
constexpr std::size_t kLongestNodeName = 64;

std::string FileNamePart(std::string_view text) {
  std::string name;
  for (const char c : TrimText(text))
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 && name.size() < kLongestNodeName)
      name.push_back(c);
  return name;
}

}  // namespace

std::string NodeName(const DoorSession& session) {
  // The node file's name holds the node it was chosen by ("verdax" N ".cfg"),
  // whatever that file then says of the board.
  const std::string& nodeFile = session.config.nodeConfigName;
  constexpr std::string_view kPrefix = "verdax", kSuffix = ".cfg";
  std::string name;
  if (nodeFile.size() > kPrefix.size() + kSuffix.size())
    name = FileNamePart(std::string_view(nodeFile).substr(
        kPrefix.size(), nodeFile.size() - kPrefix.size() - kSuffix.size()));
  if (name.empty()) name = FileNamePart(session.dropFiles.doorSysLines[4]);
  return name.empty() ? "1" : name;
}

std::string NodeLockFile(const DoorSession& session) {
  return "verdax-node" + NodeName(session) + ".lock";
}

void ReportNodeFile(DoorSession& session, const std::string& path, const std::string& reason,
                    std::string_view consequence) {
  const std::string line = " Can't use " + path + ": " + reason + " - " + std::string(consequence);
  PrintLocalLine(session.terminal, line);
  session.host.console.ReportToStandardError(line.substr(1));
  LogCallEvent(session, "node file " + path + ": " + reason + " - " + std::string(consequence));
}

std::string TakeNodeLock(DoorSession& session) {
  Terminal& terminal = session.terminal;
  FileServices& files = session.host.files;
  const std::string name = NodeLockFile(session);
  LockAttempt attempt = files.TakeLockFile(name);
  if (attempt.held) {
    session.nodeLock = std::move(attempt.held);
    session.nodeView.directory = attempt.directory;
    if (!attempt.problem.empty()) {
      // Not none: this node's doors still keep off each other, through this
      // user's own directory (where who and spy look too).
      ReportNodeFile(session, files.HostPath(name), attempt.problem,
                     "node " + NodeName(session) + " is locked in " + attempt.directory +
                         " instead");
    }
    return {};
  }
  if (!attempt.busy) {
    ReportNodeFile(session, files.HostPath(name), files.FailureReason(),
                   "going on without a node lock; a second door on this node is not kept off");
    return {};
  }
  const std::string holder =
      attempt.holderPid > 0 ? " (process " + std::to_string(attempt.holderPid) + ")" : "";
  const std::string line = " Node " + NodeName(session) + " is already in the door" + holder +
                           " - Returning to BBS.";
  SetLocalColour(terminal, kPcLightRed, 0);
  PrintLocalLine(terminal, "");
  PrintLocalLine(terminal, line);
  SetLocalColour(terminal, kPcNormal, 0);
  session.host.console.EchoToLog(line);
  const std::string by =
      attempt.holderPid > 0 ? " by process " + std::to_string(attempt.holderPid) : "";
  return "node " + NodeName(session) + " is held" + by + " (" + files.HostPath(name) + ")";
}

}  // namespace verdax
