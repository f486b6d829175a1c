// The node's name and its lock file, held from the start of the call to its end.
#include "session/node_lock.h"

#include <cctype>

#include "session/call_log.h"
#include "terminal/system_services.h"

namespace verdax {

namespace {

constexpr std::size_t kLongestNodeName = 8;

// Keeps only letters and digits, so the result can stand inside a file name: "Node #12" gives
// "Node12". Text with neither gives an empty name. The cast is needed because isalnum is undefined
// for negative char values.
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
  // Only the length is checked, not the prefix itself. "verdax12.cfg" has 12 characters, so 12 - 6
  // - 4 = 2 are taken from position 6, "12"; "verdax.cfg" has exactly 10 and names no node.
  if (nodeFile.size() > kPrefix.size() + kSuffix.size())
    name = FileNamePart(std::string_view(nodeFile).substr(
        kPrefix.size(), nodeFile.size() - kPrefix.size() - kSuffix.size()));
  // The slot comes from the drop file, so that must be read before the lock is taken.
  if (name.empty()) name = FileNamePart(session.dropFiles.doorSysLines[4]);
  return name.empty() ? "1" : name;
}

std::string NodeLockFile(const DoorSession& session) {
  return "verdax-node" + NodeName(session) + ".lock";
}

// An empty result means the call goes on, with or without a lock; any other text is the reason to
// turn this caller away.
std::string TakeNodeLock(DoorSession& session) {
  Terminal& terminal = session.terminal;
  FileServices& files = session.host.files;
  const std::string name = NodeLockFile(session);
  LockAttempt attempt = files.TakeLockFile(name);
  if (attempt.held) {
    // Moved into the session so that the lock outlives this function.
    session.nodeLock = std::move(attempt.held);
    return {};
  }
  // Failing to make the file is not proof of a second door, so the call continues with a warning.
  if (!attempt.busy) {
    const std::string problem = files.HostPath(name) + ": " + files.FailureReason();
    PrintLocalLine(terminal, " Can't make " + problem + " - going on without it.");
    LogWarning(session, "no node lock: " + problem + "; a second door on this node is not kept off");
    return {};
  }
  // A holderPid of 0 or less names no process and is left out of both texts.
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
