// VERDAX.CFG: found along the program search, read line by line into its
// twenty slots, and in multi-node mode read over by the node's own file.
#include "session/configuration.h"

#include <optional>
#include <string>

#include "terminal/text_lines.h"
#include "terminal/program_end.h"
#include "terminal/program_search.h"
#include "terminal/system_services.h"
#include "terminal/timing.h"

namespace verdax {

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
    host.console.EchoToLog("Need to Run Config Program VXSETUP.EXE." + where);
    EndProgram("no configuration file", kExitNoConfiguration);
  }
  session.config.configFilePath = path;
}

// Serves both VERDAX.CFG and a node's file, so a second call lays the new lines over the earlier
// ones.
bool ReadConfiguration(DoorSession& session, std::string_view path) {
  std::optional<std::string> bytes = session.host.files.ReadWholeFile(path);
  if (!bytes) return false;
  DoorConfiguration& config = session.config;
  std::vector<std::string> lines = SplitTextLines(*bytes, CONFIG_LINE_SLOTS);
  // Slots count from 1, like the lines of the file. A node file of three lines replaces slots 1 to
  // 3, and slots 4 to 20 keep what VERDAX.CFG put there.
  for (std::size_t i = 0; i < lines.size(); ++i) config.configLines[i + 1] = std::move(lines[i]);
  TakeSettings(config);
  return true;
}

// The settings are copies: a later change to configLines has no effect on them until this runs
// again, and running it again discards any change made to a setting directly.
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

// Needs VERDAX.CFG read first, since multiNode and bbsType decide whether a node file is used and
// how it is named. With WCNODEID at 3, a Wildcat board gets verdax3.cfg.
void SelectNodeConfiguration(DoorSession& session) {
  DoorConfiguration& config = session.config;
  Terminal& terminal = session.terminal;
  if (config.multiNode != "Y") return;

  if (UpperCase(config.bbsType) == "WILDCAT") {
    config.nodeId = session.host.environment.Get("WCNODEID").value_or("");
    config.nodeConfigName = "verdax" + config.nodeId + ".cfg";
  } else {
    // Here the command line names the file, and nodeId keeps the value it had before.
    config.nodeConfigName = "verdax" + session.commandLine + ".cfg";
  }
  // Must come before the node is added to dropFileDir below, because a successful read sets
  // dropFileDir afresh from slot 2. The result is only kept for now, so that the sysop sees the
  // file name and path before a failure ends the program.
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
  // A directory ending in NODE becomes NODE3 for node 3. Slot 2 keeps the plain text, so another
  // TakeSettings would drop the suffix.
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
    EndProgram("no node configuration file", kExitNoNodeConfiguration);
  }
  SetLocalColour(terminal, kPcNormal, 0);
}

}  // namespace verdax
