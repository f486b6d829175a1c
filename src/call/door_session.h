// call/: the call itself: its state, the node it holds (lock and status), its record (the
// call log and the writes that failed) and its limits.
// The state of one call, owned by the session and passed by reference.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/forced.h"
#include "platform/host.h"
#include "platform/process_identity.h"
#include "terminal/caller_charset.h"
#include "terminal/display_file.h"
#include "terminal/output.h"

namespace verdax {

struct CallerRecord {
  std::string fullName, firstName, lastName;
  int16_t securityLevel = 0;
  std::string lastOnDate;
  std::string graphicsMode;
  std::string portDigit;
  std::string connectionText;
  std::string minutesUsed;
  std::string securityLevelText;
  std::string location;  // DOOR.SYS line 11, for the FROM@ macro
};

struct DoorConfiguration {
  std::array<std::string, 21> configLines;  // slots 1..20
  std::string bbsType, dropFileDir, multiNode;
  int32_t baudRate = 0;
  std::string irqSetting, portAddressSetting, protocolProgram, sysopName, bbsName, activityLogDir;
  std::string nodeId;
  std::string configFilePath;
  std::string nodeConfigName;
};

struct CommParameters {
  int16_t portSpec = 0;
  int16_t irq = 0;
  int16_t wordLength = 8;
  int16_t parity = 0;
  int32_t baud = 0;
  int16_t handshake = 3;
  int16_t fossilSwitch = 0;
};

struct DropFileLines {
  std::array<std::string, 61> doorSysLines;   // slots 1..60
  std::array<std::string, 21> userInfoLines;  // slots 1..20
  int userInfoLineCount = 0;
  // USERINFO.DAT lines past slot 20, as read, so the write-back keeps them.
  std::vector<std::string> userInfoLinesPast20;
  std::string readFrom;  // the drop file the caller was read from (DOOR.SYS or DOOR32.SYS)
};

struct SelectionState {
  int16_t currentPage = 1;
  int16_t selectedNumber = 0;
  std::array<int16_t, CATALOGUE_ENTRIES + 1> savedForcedMarks{};
  // How long each value the last-selected box shows is (name, size, date,
  // count), so that a shorter one after it leaves nothing of it.
  std::array<size_t, 4> boxValueLengths{};
};

// The version the door reports (VER, --version, the selection screen).
inline constexpr std::string_view kVersionText = "1.45";

// Writes that failed in this run, for the summary at its end.
struct WriteFailures {
  int count = 0;
  std::string files;  // each file once, ", " between
  bool errorLogFailed = false;
};

// What the node's status file says, for vxsetup who (see node_status.h).
struct NodeView {
  bool started = false;
  std::string directory;  // where the node's lock holds: its files go there
  std::string statusPath;  // "" while it cannot be written (reported once)
  std::unique_ptr<NodeFile> status;  // made at the first write, rewritten in place
  ProcessIdentity process;  // this door's, as the status file says
  std::string boot;
  std::string node;
  std::string since;
  int64_t endsAt = 0;
  std::string doing;       // as last written
  int64_t writtenMs = INT64_MIN / 2;  // when, on the monotonic clock
};

struct DoorSession {
  explicit DoorSession(Host& h)
      : callerLink(h.link),
        host{callerLink, h.console, h.clock, h.files, h.runner, h.environment},
        terminal(host) {}
  DoorSession(const DoorSession&) = delete;
  DoorSession& operator=(const DoorSession&) = delete;
  // Everything the door sends or reads passes the caller's character set;
  // the program runner keeps the link underneath, raw for transfers.
  CallerCharsetLink callerLink;
  Host host;
  Terminal terminal;  // colour set and ripMode

  std::string versionText{kVersionText};
  std::string commandLine;
  int32_t sessionStartSeconds = 0;
  int64_t sessionStartMs = 0;  // the monotonic clock at the same moment, for the time limit
  int16_t savedNumLock = 0;
  std::string homeDir;
  std::string forcedFilePath;
  std::string catalogueFile = "filebase.dat";
  std::string openingAnsiFile = "mx010.001";
  std::string openingRipFile = "mx020.002";
  std::string helpAnsiFile = "mx030.003";
  std::string helpRipFile = "mx040.004";
  std::string doorSysPath, userInfoPath;

  CommParameters comm;
  bool portOpened = false;  // OpenCallerPort called OpenPort
  // Why the DOOR32.SYS beside DOOR.SYS gave the port no link ("" when it
  // did, or there is none), for the message of a port that is not set.
  std::string door32Problem;
  CallerRecord caller;
  DoorConfiguration config;
  DropFileLines dropFiles;

  Catalogue catalogue{};
  ForcedState forced;
  SelectionState selection;

  FileInfo lastLookup;          // the most recent LookUpFileInfo, for the macros
  std::string lastDescription;  // description of the entry last looked up

  WriteFailures writeFailures;
  std::unique_ptr<HeldLock> nodeLock;  // this node's lock file, held for the call
  NodeView nodeView;
  // VERDAX.CFG was read: this is a board directory, where the door may write
  // its log (before that it makes no file at all).
  bool boardKnown = false;
  // Start-up warnings for verdax.log, held until the drop file has named the
  // node and the caller (callerRead), so their lines carry both.
  std::vector<std::string> heldWarnings;
  bool callerRead = false;
  std::string lastTransferLine;  // the protocol program's last progress line
};

// The macro values of this moment of the call.
[[nodiscard]] MacroValues SessionMacros(const DoorSession& session);

}  // namespace verdax
