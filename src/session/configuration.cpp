// VERDAX.CFG: found along the program search, read line by line into its
// twenty slots, and in multi-node mode read over by the node's own file.
#include "session/configuration.h"

#include <optional>
#include <string>

#include "call/call_log.h"
#include "terminal/text_lines.h"
#include "terminal/program_end.h"
#include "system/program_search.h"
#include "system/system_services.h"
#include "terminal/timing.h"

namespace verdax {

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
}  // namespace

// Stores the path of VERDAX.CFG in the session but does not read it. The code after the first
// block relies on EndProgram not returning: otherwise an empty path could be stored.
void LocateConfiguration(DoorSession& session) {
  Host& host = session.host;
  std::string path = SRCHPATH(host.files, host.environment, "VERDAX.CFG");
  if (path.empty() || host.files.FileExists(path) == 0) {
    PlayTune(host, kMissingConfigTune);
    PrintLocalLine(session.terminal, "");
    PrintLocalLine(session.terminal, "Need to Run Config Program VXSETUP.EXE");
    const std::string where =
        " Looked for " + host.files.HostPath("VERDAX.CFG") + " and along PATH.";
    PrintLocalLine(session.terminal, where);
    PrintLocalLine(session.terminal, "");
    // The text in "where" starts with a blank, so it follows the full stop as a second sentence.
    host.console.EchoToLog("Need to Run Config Program VXSETUP.EXE." + where);
    EndProgram("no configuration file", kExitNoConfiguration);
  }
  session.config.configFilePath = path;
  // The board's files are still taken from here: a VERDAX.CFG of another
  // board along PATH gives this directory that board's settings.
  if (host.files.FileExists("VERDAX.CFG") == 0) {
    const std::string found = host.files.HostPath(path);
    const std::string line = " VERDAX.CFG read from " + found + ", found along PATH;";
    const std::string board = " the board's files are taken from " + host.files.HostPath(".");
    PrintLocalLine(session.terminal, line);
    PrintLocalLine(session.terminal, board);
    // Both parts start with a blank and the first ends in a semicolon, so joined they make one log
    // line.
    host.console.EchoToLog(line + board);
    // LogWarning holds this back if the caller has not been read yet.
    LogWarning(session, "VERDAX.CFG found along PATH: " + found + ", not in the board directory " +
                            host.files.HostPath(".") + ", whose files are used");
  }
}

// Returns false, with the settings untouched, when the file cannot be read. It serves both
// VERDAX.CFG and the node's file, so a second call lays its lines over those of the first.
bool ReadConfiguration(DoorSession& session, std::string_view path) {
  std::optional<std::string> bytes = session.host.files.ReadWholeFile(path);
  if (!bytes) return false;
  if (bytes->starts_with(kByteOrderMark)) {
    // Read as it stands, the mark is part of line 1: a "WILDCAT" board is then a generic one.
    const std::string shown = session.host.files.HostPath(path);
    PrintLocalLine(session.terminal, " " + shown + " starts with a UTF-8 byte-order mark,");
    PrintLocalLine(session.terminal, " read as part of line 1 (bbsType): save the file without it.");
    session.host.console.EchoToLog(" " + shown + " starts with a UTF-8 byte-order mark: save it without");
    LogWarning(session, shown + " starts with a UTF-8 byte-order mark (EF BB BF), read as part "
                                "of line 1 (bbsType): save the file without it");
  }
  DoorConfiguration& config = session.config;
  std::vector<std::string> lines = SplitTextLines(*bytes, CONFIG_LINE_SLOTS);
  for (std::size_t i = 0; i < lines.size(); ++i) config.configLines[i + 1] = std::move(lines[i]);
  TakeSettings(config);
  return true;
}

// Sets the named settings afresh from slots 1 to 10, so a change made to one of them directly is
// lost at the next read. SelectNodeConfiguration has to respect this when it extends dropFileDir.
void TakeSettings(DoorConfiguration& config) {
  const auto& line = config.configLines;
  config.bbsType = line[1];
  config.dropFileDir = line[2];
  config.multiNode = line[3];
  config.baudRate = ReadInt32(line[4]);
  config.irqSetting = line[5];
  config.portAddressSetting = line[6];
  config.protocolProgram = line[7];
  config.sysopName = line[8];
  config.bbsName = line[9];
  config.activityLogDir = line[10];
}

// Needs VERDAX.CFG read beforehand, since multiNode, bbsType and the slots that the node's file
// may leave alone come from there. Only an exact capital "Y" in multiNode goes further; otherwise
// the settings stay as they are.
void SelectNodeConfiguration(DoorSession& session) {
  DoorConfiguration& config = session.config;
  Terminal& terminal = session.terminal;
  if (config.multiNode != "Y") return;

  // The board type is compared without regard to case. For this type WCNODEID names the node, so
  // "3" leads to verdax3.cfg; an unset variable counts as empty.
  if (UpperCase(config.bbsType) == "WILDCAT") {
    config.nodeId = session.host.environment.Get("WCNODEID").value_or("");
    config.nodeConfigName = "verdax" + config.nodeId + ".cfg";
  } else {
    // Here the command line supplies the file name and nodeId keeps the value it had, which is
    // also what gets added to the drop directory below.
    config.nodeConfigName = "verdax" + session.commandLine + ".cfg";
  }
  // The result is kept until later, so the local screen shows the node, the file name and the drop
  // directory before any failure is reported.
  const bool nodeFileRead = ReadConfiguration(session, config.nodeConfigName);

  PrintLocalLine(terminal, "");
  PrintLocalLine(terminal, "");
  SetLocalColour(terminal, kPcYellow, 0);
  PrintLocalLine(terminal, " Verdax has read WCNodeID as being: " + config.nodeId);
  PrintLocal(terminal, " and therefore will load ");
  SetLocalColour(terminal, kPcLightRed, 0);
  PrintLocal(terminal, config.nodeConfigName);
  SetLocalColour(terminal, kPcYellow, 0);
  PrintLocalLine(terminal, " config file.");
  PrintLocalLine(terminal, " Verdax is also looking for DOOR.SYS & USERINFO.DAT files in the");
  PrintLocalLine(terminal, " following path... ");
  // Must follow the read above, because TakeSettings resets dropFileDir from slot 2 and would wipe
  // the suffix. No separator is put in between: "C:\NODE" with node "3" becomes "C:\NODE3".
  config.dropFileDir += config.nodeId;
  SetLocalColour(terminal, kPcLightMagenta, 0);
  PrintLocalLine(terminal, std::string(16, ' ') + config.dropFileDir);
  if (!nodeFileRead) {
    // VERDAX.CFG's drop directory is no node's own: on a board with a
    // directory per node it holds another caller's DOOR.SYS.
    const std::string line =
        " Can't open " + session.host.files.HostPath(config.nodeConfigName) + " file!";
    SetLocalColour(terminal, kPcLightRed, 0);
    PrintLocalLine(terminal, line);
    SetLocalColour(terminal, kPcNormal, 0);
    session.host.console.EchoToLog(line);
    PlayTune(session.host, kMissingFileTune);
    Pause(session.host, 1);
    FileServices& files = session.host.files;
    // Asked only to word the end message: a file that is there but failed to read is told apart
    // from one that does not exist.
    const bool exists = files.FileExists(config.nodeConfigName) != 0;
    EndProgram("no node configuration file", kExitNoNodeConfiguration,
               files.HostPath(config.nodeConfigName) + (exists ? " cannot be read" : " does not exist") +
                   " (multiNode Y: the node's own file)");
  }
  SetLocalColour(terminal, kPcNormal, 0);
}

}  // namespace verdax
