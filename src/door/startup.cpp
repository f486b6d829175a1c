// The whole run, the start-up sequence and the opening of the caller's port.
#include "door/startup.h"

#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/link_settings.h"
#include "selection/selection_loop.h"
#include "call/call_log.h"
#include "call/call_limits.h"
#include "session/configuration.h"
#include "session/detection.h"
#include "session/drop_files.h"
#include "session/forced_steps.h"
#include "call/node_lock.h"
#include "call/node_status.h"
#include "session/screens.h"
#include "session/unusable_line.h"
#include "terminal/keyboard_lamps.h"
#include "terminal/program_end.h"
#include "system/system_services.h"
#include "terminal/timing.h"
#include "transfer/download.h"

namespace verdax {

namespace {

// Drops leading blanks only: "  ver" becomes "VER", but "ver " keeps its blank and so is not taken
// as a version query. The npos test is needed because substr throws when its start lies past the
// end.
std::string FormCommandLine(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return UpperCase(first == std::string_view::npos ? std::string_view{} : text.substr(first));
}

// Leaves through the ProgramEnd that RunDoor catches. boardKnown is still false at this point, so
// the query leaves no end event in the call log.
[[noreturn]] void ShowVersion(DoorSession& session) {
  Terminal& terminal = session.terminal;
  session.host.console.Screen().ClearWindow();
  PrintLocalLine(terminal, "");
  PrintLocalLine(terminal, "");
  PrintLocalLine(terminal, "     Calloway's Verdax  version " + session.versionText);
  for (int i = 0; i < 3; ++i) PrintLocalLine(terminal, "");
  EndProgram("version query");
}

// Drive letter, ":", the directory from its leading "\" on, one final "\".
std::string FormHomeDir(FileServices& files) {
  const char letter = static_cast<char>(files.CurrentDriveLetter());
  std::string directory = files.CurrentDirectory(std::string(1, letter));
  // Guarantees a first character, which the trimming below relies on. "BBS\" on drive C ends as
  // "C:\BBS\"; the root stays a single "\" and gives "C:\", not a doubled one.
  if (directory.empty() || directory.front() != '\\') directory.insert(0, 1, '\\');
  while (directory.size() > 1 && directory.back() == '\\') directory.pop_back();
  if (directory.back() != '\\') directory.push_back('\\');
  return std::string(1, letter) + ":" + directory;
}

// Knows capitals only, so the text has to be upper-cased first, as OpenCallerPort does with the
// address.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "3F8" passes; "03F8" and "0X3F8" do not, and such an address falls through to the plain row of
// OpenCallerPort.
bool IsThreeHexDigits(std::string_view text) {
  return text.size() == 3 && IsHexDigit(text[0]) && IsHexDigit(text[1]) && IsHexDigit(text[2]);
}

// A port that stayed closed serves nobody: the door says why, with the
// setting to make where there is none, and ends.
void EndIfPortNotOpened(DoorSession& session) {
  const PortProblem kind = session.host.link.OpenProblemKind();
  if (kind == PortProblem::kNone) return;
  std::vector<std::string> lines = {" " + session.host.link.OpenProblem()};
  if (kind == PortProblem::kNotSet) {
    // " DOOR32.SYS line 2 is ..." becomes " DOOR32.SYS beside DOOR.SYS: line 2 is ...".
    std::string door32 = session.door32Problem;
    // 12 is the length of " DOOR32.SYS " with both its blanks, so the insertion lands just before
    // "line".
    if (door32.starts_with(" DOOR32.SYS ")) door32.insert(12, "beside DOOR.SYS: ");
    if (!door32.empty()) lines.push_back(door32);
    lines.push_back(" Set it to the caller's line: telnet:fd:N, stdio, connect:HOST:PORT or a device");
    // Must not return: the statement after this block would report the same port a second time
    // under the other exit code.
    EndForUnusableLine(session, lines, "port not set", kExitPortNotSet);
  }
  EndForUnusableLine(session, lines, "port not opened", kExitPortNotOpened);
}

// Records at unknown places would offer a level-100 file to any caller and
// put counts into the middle of descriptions: the door serves nothing from it.
[[noreturn]] void EndAtDamagedCatalogue(DoorSession& session, int64_t size) {
  Host& host = session.host;
  const std::string line = " " + host.files.HostPath(session.catalogueFile) + " is damaged: " +
                           std::to_string(size) + " bytes is not a whole number of " +
                           std::to_string(CATALOGUE_RECORD_SIZE) + "-byte records.";
  const std::string advice = " Nothing is served from it; vxsetup files repair mends it.";
  PlayTune(host, kMissingFileTune);
  SetLocalColour(session.terminal, kPcLightRed, 0);
  PrintLocalLine(session.terminal, "");
  PrintLocalLine(session.terminal, line);
  PrintLocalLine(session.terminal, advice);
  SetLocalColour(session.terminal, kPcNormal, 0);
  host.console.ReportToStandardError(line + advice);
  Pause(host, 2);
  // Found before VERDAX.CFG is looked for: a directory that has one is a board, and logs it.
  session.boardKnown = host.files.FileExists("VERDAX.CFG") != 0;
  EndProgram("damaged catalogue", kExitDamagedCatalogue, line);
}

bool ChooseCallerPort(DoorSession& session);
[[noreturn]] void EndAtBusyNode(DoorSession& session, const std::string& holder);

// A package's files are dpkg's: a log or a count written there is lost
// at the next upgrade and left behind by a purge.
void EndInPackagedBoard(DoorSession& session) {
  const std::string board = session.host.files.HostPath(".");
  if (board != "/usr/share" && !board.starts_with("/usr/share/")) return;
  const std::vector<std::string> lines = {
      " " + board + " is a package's copy:",
      " the door writes nothing under /usr/share. Make a board of your own",
      " (vxsetup init --sample ~/verdax-sample) and start the door there.",
  };
  SetLocalColour(session.terminal, kPcLightRed, 0);
  PrintLocalLine(session.terminal, "");
  for (const std::string& line : lines) {
    PrintLocalLine(session.terminal, line);
    session.host.console.ReportAtEnd(line);
  }
  SetLocalColour(session.terminal, kPcNormal, 0);
  EndProgram("packaged board", kExitPackagedBoard);
}

// A board without a catalogue offers nothing, which its sysop may not know.
void WarnIfNoCatalogue(DoorSession& session) {
  FileServices& files = session.host.files;
  if (files.FileExists(session.catalogueFile) != 0) return;
  LogWarning(session, "no catalogue: " + files.HostPath(session.catalogueFile) +
                          " does not exist, so no file is offered; vxsetup files add makes it");
}

// Shared by all rows of OpenCallerPort, which fill session.comm first. The parameters are printed
// before the result is checked, so the sysop can see what was tried even when the port stays
// closed and the run ends here.
void OpenAndReport(DoorSession& session) {
  CommParameters& comm = session.comm;
  session.host.link.OpenPort(comm.portSpec, comm.irq, comm.wordLength, comm.parity, comm.baud,
                             comm.handshake, comm.fossilSwitch);
  // Set before the result is looked at, so it says that an opening was attempted, not that it
  // succeeded.
  session.portOpened = true;
  Terminal& terminal = session.terminal;
  PrintLocalLine(terminal, "opened com...");
  PrintLocalLine(terminal, " Params: T:" + ReportNumber(comm.portSpec) + "  I:" +
                               ReportNumber(comm.irq) + "  W:" + ReportNumber(comm.wordLength) +
                               "  P:" + ReportNumber(comm.parity) + "  B:" +
                               ReportNumber(comm.baud) + "  H:" + ReportNumber(comm.handshake));
  EndIfPortNotOpened(session);
  PrintLocalLine(terminal, "");
  PrintLocalLine(terminal, " ... stand by.... sending opening screen...");
}

}  // namespace

int RunDoor(DoorSession& session, std::string_view commandLineText) {
  try {
    StartUp(session, commandLineText);
    SelectionLoop(session);
  } catch (const ProgramEnd& end) {
    RecordCallEnd(session, end.reason, end.detail);
    return end.exitCode;
  }
}

void RecordCallEnd(DoorSession& session, std::string_view reason, std::string_view detail) {
  // A version query is no call, and a directory without VERDAX.CFG no board.
  LogHeldWarnings(session);
  if (session.boardKnown) LogCallEvent(session, EndEvent(reason, detail));
  EndNodeStatus(session);
}

void StartUp(DoorSession& session, std::string_view commandLineText) {
  Host& host = session.host;
  Terminal& terminal = session.terminal;

  session.sessionStartSeconds = SecondsSinceMidnight(host.clock);                    // 1
  session.sessionStartMs = host.clock.MonotonicMs();
  session.commandLine = FormCommandLine(commandLineText);                             // 2
  if (session.commandLine == "VER" || session.commandLine == "VERSION") ShowVersion(session);  // 3

  session.savedNumLock = NumLockIsOn(host);                                          // 4
  NumLockOn(host);
  CapsLockOff(host);

  session.homeDir = FormHomeDir(host.files);                                          // 5
  EndInPackagedBoard(session);
  session.forcedFilePath = session.homeDir + "forced.dat";
  // 6: the file names are the session's defaults.

  int64_t damagedSize = -1;                                                           // 7
  session.forced.forcedActive =
      LoadCatalogue(host.files, session.catalogueFile, session.catalogue, &damagedSize);
  if (damagedSize >= 0) EndAtDamagedCatalogue(session, damagedSize);
  WarnIfNoCatalogue(session);

  LocateConfiguration(session);                                                       // 8
  if (!ReadConfiguration(session, session.config.configFilePath)) {
    PlayTune(host, kMissingConfigTune);
    PrintLocalLine(terminal, "");
    const std::string line =
        " Can't read " + host.files.HostPath(session.config.configFilePath) + " file!";
    PrintLocalLine(terminal, line);
    PrintLocalLine(terminal, "");
    host.console.EchoToLog(line);
    EndProgram("configuration file unreadable", kExitNoConfiguration);
  }
  session.boardKnown = true;
  SelectNodeConfiguration(session);

  CheckProtocolProgram(session);                                                      // 9
  ClearBothScreens(terminal, 0);                                                      // 10

  session.doorSysPath = session.config.dropFileDir + "\\DOOR.SYS";                   // 11
  session.userInfoPath = session.config.dropFileDir + "\\USERINFO.DAT";

  ReadDoorSys(session, session.doorSysPath);                                          // 12
  SplitCallerName(session.caller);                                                    // 13
  ApplyForcedRecord(session);                                                         // 14
  ExemptSysop(session);
  ReadUserInfo(session, session.userInfoPath);                                        // 15
  session.caller.portDigit = GETPORT(session, session.dropFiles.doorSysLines[1]);    // 16
  // Before the caller's line: a busy node's door may hold it.
  if (const std::string holder = TakeNodeLock(session); !holder.empty())
    EndAtBusyNode(session, holder);
  SetCallLimits(session);
  OpenCallerPort(session);                                                            // 17
  // Keys typed on a board's console before now were someone else's.
  host.console.DiscardTypedAhead();
  StartNodeStatus(session);
  const bool utf8Answer =                                                             // 18
      UpperCase(session.config.bbsType) != "WILDCAT" && DetectRipTerminal(session);
  ChooseCallerCharset(session, utf8Answer);
  LogCallEvent(session, StartEvent(session));
  ShowOpeningScreen(session);                                                         // 19
}

// Looks at the first character only: "f" gives 15. Empty text and non-digits give 0, the same as
// "0", so a caller who must tell them apart checks first, as OpenCallerPort does with
// IsThreeHexDigits.
int16_t HexDigitValue(std::string_view character) {
  if (character.empty()) return 0;
  const char c = UpperCase(character.substr(0, 1))[0];
  if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int16_t>(c - 'A' + 10);
  return 0;
}

namespace {

// Which port the caller is on, by VERDAX.CFG's port rows; false for a
// local logon, which opens none.
bool ChooseCallerPort(DoorSession& session) {
  const DoorConfiguration& config = session.config;
  CommParameters& comm = session.comm;
  comm = CommParameters{};
  comm.baud = config.baudRate;
  const std::string irqSetting = UpperCase(config.irqSetting);
  const std::string address = UpperCase(config.portAddressSetting);
  const bool wildcat = UpperCase(config.bbsType) == "WILDCAT";

  if (irqSetting == "FOSSIL" && address == "DIGI" && wildcat) {
    const std::optional<std::string> digiPort = session.host.environment.Get("VERDAX_DIGI_PORT");
    if (!digiPort) {
      EndForUnusableLine(session, {" VERDAX_DIGI_PORT not set: set it to the caller's COM port"},
                         "port not set", kExitPortNotSet);
    }
    comm.portSpec = ReadInt16(*digiPort);
    return true;
  }
  if (irqSetting == "FOSSIL" && address != "DIGI") {
    comm.portSpec = ReadInt16(session.caller.portDigit);
    return true;
  }
  if (irqSetting != "FOSSIL" && config.irqSetting != "0" && IsThreeHexDigits(address)) {
    comm.portSpec = static_cast<int16_t>(256 * HexDigitValue(address.substr(0, 1)) +
                                         16 * HexDigitValue(address.substr(1, 1)) +
                                         HexDigitValue(address.substr(2, 1)));
    comm.irq = ReadInt16(config.irqSetting);
    return true;
  }
  // The plain row: the COM port DOOR.SYS names, with the usual interrupt of COM1 and COM2.
  comm.portSpec = ReadInt16(session.caller.portDigit);
  comm.irq = comm.portSpec == 1 ? 4 : comm.portSpec == 2 ? 3 : 0;
  return UpperCase(session.caller.connectionText) != "LOCAL";
}

// The caller of a busy node gets one line before the door ends, where the
// link is this call's own: a descriptor or stdio the board gave this door,
// or the board's listener for it. A device or a listen port may be the line
// of the door that holds the node: it is not touched.
[[noreturn]] void EndAtBusyNode(DoorSession& session, const std::string& holder) {
  const std::string line = " Node " + NodeName(session) + " is already in the door - Returning to BBS.";
  const bool port = ChooseCallerPort(session);
  const std::optional<std::string> setting =
      port ? LinkSettingFor(session.comm.portSpec, session.host.environment) : std::nullopt;
  const std::optional<LinkAddress> address = setting ? ParseLinkSetting(*setting) : std::nullopt;
  if (address && address->kind != LinkKind::kDevice && address->kind != LinkKind::kListen) {
    CommParameters& comm = session.comm;
    session.host.link.OpenPort(comm.portSpec, comm.irq, comm.wordLength, comm.parity, comm.baud,
                               comm.handshake, comm.fossilSwitch);
    if (session.host.link.IsOpen()) {
      session.portOpened = true;
      session.host.link.SendText("\r\n" + line + "\r\n");
      session.host.link.FlushInput();
      Pause(session.host, 2);  // read before the board draws its menu again
    }
  }
  EndProgram("node busy", kExitNodeBusy, holder);
}

}  // namespace

void OpenCallerPort(DoorSession& session) {
  if (ChooseCallerPort(session)) OpenAndReport(session);
}

}  // namespace verdax
