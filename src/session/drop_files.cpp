// DOOR.SYS and USERINFO.DAT: the caller's identity in, the used minutes back out.
#include "session/drop_files.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "call/call_log.h"
#include "session/door32_sys.h"
#include "call/write_failures.h"
#include "terminal/text_lines.h"
#include "terminal/program_end.h"
#include "system/system_services.h"
#include "terminal/timing.h"

namespace verdax {

namespace {

constexpr std::size_t kDoorSysSlots = 60;
constexpr std::size_t kUserInfoSlots = 20;
constexpr int kMessageRow = 24;
constexpr int kMessageColumn = 3;
constexpr int32_t kSecondsPerDay = 24 * 60 * 60;

// Tune, the light-red line at row 24, a one-second pause.
void ReportMissingFile(DoorSession& session, std::string_view text) {
  PlayTune(session.host, kMissingFileTune);
  SetLocalColour(session.terminal, kPcLightRed, 0);
  SendLineAt(session.terminal, text, kMessageRow, kMessageColumn,
             session.terminal.colours.colourBrightRedOnBlack);
  Pause(session.host, 1);
}

// The file's lines, or nothing when it is missing or cannot be read.
std::optional<std::vector<std::string>> ReadLines(FileServices& files, std::string_view path) {
  if (files.FileExists(path) == 0) return std::nullopt;
  std::optional<std::string> bytes = files.ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  return SplitTextLines(*bytes, std::numeric_limits<std::size_t>::max());
}

// The file beside path (the same directory, either separator) named name.
std::string SiblingPath(std::string_view path, std::string_view name) {
  const std::size_t separator = path.find_last_of("\\/");
  const std::string_view directory =
      separator == std::string_view::npos ? std::string_view{} : path.substr(0, separator + 1);
  return std::string(directory) + std::string(name);
}

// The port character of DOOR.SYS line 1: the one before the first ":", or
// the last one of a line without a colon ("COM1" as WWIV writes it).
std::optional<char> PortCharacter(std::string_view portLine) {
  const std::size_t colon = portLine.find(':');
  if (colon == std::string_view::npos) {
    if (!portLine.empty()) return portLine.back();
  } else if (colon > 0) {
    return portLine[colon - 1];
  }
  return std::nullopt;
}

// WWIV and Magicka write DOOR32.SYS beside DOOR.SYS: its handle is the
// caller's line where the sysop set no link for DOOR.SYS's COM port.
void TakeLinkFromDoor32Beside(DoorSession& session, std::string_view path) {
  const std::optional<char> port = PortCharacter(session.dropFiles.doorSysLines[1]);
  if (!port || *port < '1' || *port > '4') return;
  const std::string settingName = std::string("VERDAX_COM") + *port;
  if (session.host.environment.IsSet(settingName)) return;
  if (std::optional<std::vector<std::string>> door32 =
          ReadLines(session.host.files, SiblingPath(path, "DOOR32.SYS"))) {
    TakeDoor32LinkBeside(session, *door32, settingName);
  }
}

}  // namespace

void ReadDoorSys(DoorSession& session, std::string_view path) {
  auto& slots = session.dropFiles.doorSysLines;
  slots.fill({});
  std::optional<std::vector<std::string>> lines = ReadLines(session.host.files, path);
  std::optional<std::vector<std::string>> door32;
  if (lines) {
    for (std::size_t i = 0; i < lines->size() && i < kDoorSysSlots; ++i)
      slots[i + 1] = TrimText((*lines)[i]);
  } else if ((door32 = ReadLines(session.host.files, SiblingPath(path, "DOOR32.SYS")))) {
    TakeDoor32Sys(session, *door32);  // a board for native socket doors
  } else {
    ReportMissingFile(session, " Can't find Door.sys file!");
    const std::string hostPath = session.host.files.HostPath(path);
    const std::string where =
        " Looked in " + hostPath.substr(0, hostPath.find_last_of('/') + 1) +
        " for DOOR.SYS and DOOR32.SYS";
    PrintLocalLine(session.terminal, where);
    session.host.console.EchoToLog(" Can't find Door.sys file!" + where + ".");
    EndProgram("no DOOR.SYS", kExitNoDropFile,
               "neither DOOR.SYS nor DOOR32.SYS in " +
                   hostPath.substr(0, hostPath.find_last_of('/') + 1) + " (dropFileDir)");
  }
  session.dropFiles.readFrom = lines ? std::string(path) : SiblingPath(path, "DOOR32.SYS");

  CallerRecord& caller = session.caller;
  caller.fullName = slots[10];
  caller.location = slots[11];
  caller.securityLevel = ReadInt16(slots[15]);
  caller.lastOnDate = slots[17];
  caller.graphicsMode = slots[20];

  // The caller's line, once the caller is known for the notes and the log.
  session.callerRead = true;
  LogHeldWarnings(session);
  if (door32) {
    TakeDoor32Link(session, *door32);
  } else {
    TakeLinkFromDoor32Beside(session, path);
  }
}

void SplitCallerName(CallerRecord& caller) {
  const std::size_t blank = caller.fullName.find(' ');
  if (blank == std::string::npos) {
    caller.firstName = caller.fullName;
    caller.lastName.clear();
    return;
  }
  caller.firstName = caller.fullName.substr(0, blank);
  caller.lastName = caller.fullName.substr(blank + 1);
}

void ReadUserInfo(DoorSession& session, std::string_view path) {
  DropFileLines& drop = session.dropFiles;
  drop.userInfoLines.fill({});
  drop.userInfoLinesPast20.clear();
  drop.userInfoLineCount = 0;
  std::optional<std::vector<std::string>> lines = ReadLines(session.host.files, path);
  if (!lines) {
    // A Wildcat file: other boards never write it, and a notice, a tune and
    // a pause at every call would tell their sysops of nothing wrong.
    if (UpperCase(session.config.bbsType) == "WILDCAT") {
      ReportMissingFile(session, " Can't find UserInfo.Dat file!");
      LogWarning(session, "no USERINFO.DAT: " + session.host.files.HostPath(path) +
                              " does not exist; the call's minutes are not written back");
    }
  } else {
    for (std::size_t i = 0; i < lines->size(); ++i) {
      if (i < kUserInfoSlots)
        drop.userInfoLines[i + 1] = TrimText((*lines)[i]);
      else
        drop.userInfoLinesPast20.push_back((*lines)[i]);
    }
    drop.userInfoLineCount = static_cast<int>(std::min(lines->size(), kUserInfoSlots));
  }

  CallerRecord& caller = session.caller;
  caller.connectionText = drop.userInfoLines[2];
  caller.minutesUsed = drop.userInfoLines[8];
  caller.securityLevelText = drop.userInfoLines[12];
}

std::string GETPORT(DoorSession& session, std::string_view portLine) {
  if (const std::optional<char> port = PortCharacter(portLine)) return std::string(1, *port);
  PrintLocalLine(session.terminal, " NO port specified in door.sys... error");
  const std::string where =
      " Line 1 of " + session.host.files.HostPath(session.doorSysPath) + ": \"" +
      std::string(portLine) + "\"";
  PrintLocalLine(session.terminal, where);
  session.host.console.EchoToLog(" NO port specified in door.sys... error." + where);
  EndProgram("no port in DOOR.SYS", kExitNoPortInDropFile, where);
}

void WriteBackUserInfo(DoorSession& session) {
  int32_t elapsed = SecondsSinceMidnight(session.host.clock) - session.sessionStartSeconds;
  if (elapsed < 0) elapsed += kSecondsPerDay;  // the call ran past midnight
  const int16_t sessionMinutes = RoundToInt16(static_cast<double>(elapsed) / 60.0);
  const int16_t newValue = RoundToInt16(static_cast<double>(ReadInt16(session.caller.minutesUsed)) +
                                        sessionMinutes + EXIT_EXTRA_MINUTES);

  DropFileLines& drop = session.dropFiles;
  session.caller.minutesUsed = std::to_string(newValue);
  drop.userInfoLines[8] = session.caller.minutesUsed;
  PrintLocalLine(session.terminal, session.caller.minutesUsed);

  // Without a file read at start-up there is nothing to write back, and an
  // empty file must not replace one the board may have written meanwhile.
  if (drop.userInfoLineCount == 0) return;
  std::string bytes;
  for (int i = 1; i <= drop.userInfoLineCount; ++i) bytes += drop.userInfoLines[i] + "\r\n";
  for (const std::string& line : drop.userInfoLinesPast20) bytes += line + "\r\n";
  if (!session.host.files.ReplaceFile(session.userInfoPath, bytes)) {
    PrintLocalLine(session.terminal, " Can't write UserInfo.Dat file!");
    ReportWriteFailure(session, ShownPath(session.host.files, session.userInfoPath),
                       session.host.files.FailureReason());
  }
}

}  // namespace verdax
