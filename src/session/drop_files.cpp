// DOOR.SYS and USERINFO.DAT: the caller's identity in, the used minutes back out.
#include "session/drop_files.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "session/write_failures.h"
#include "terminal/text_lines.h"
#include "terminal/program_end.h"
#include "terminal/system_services.h"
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

// DOOR32.SYS as the DOOR.SYS lines the door reads: 1 the port (COM0: for a
// local logon, else COM1:, whose link is the handle the board passed unless
// the sysop set VERDAX_COM1), 2 baud, 4 node, 10 the real name, 15 the
// level, 19 the minutes left, 20 the graphics mode, 36 the alias.
void TakeDoor32Lines(DoorSession& session, const std::vector<std::string>& lines) {
  auto line = [&](std::size_t n) {
    return n <= lines.size() ? TrimText(lines[n - 1]) : std::string();
  };
  auto& slots = session.dropFiles.doorSysLines;
  const int16_t commType = ReadInt16(line(1));
  slots[1] = commType == 0 ? "COM0:" : "COM1:";
  slots[2] = line(3);
  slots[4] = line(11);
  slots[10] = line(6).empty() ? line(7) : line(6);
  slots[15] = line(8);
  slots[19] = line(9);
  slots[36] = line(7);
  // Emulation 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 the most the terminal has.
  static constexpr const char* kModes[] = {"NG", "GR", "GR", "RIP", "GR"};
  const int16_t emulation = ReadInt16(line(10));
  slots[20] = emulation >= 0 && emulation < 5 ? kModes[emulation] : "";

  if (commType != 1 && commType != 2) return;
  const int16_t handle = ReadInt16(line(2));
  if (handle < 0) {
    PrintLocalLine(session.terminal, " DOOR32.SYS line 2 is no handle: " + line(2));
    return;
  }
  session.host.environment.SetFallback(
      "VERDAX_COM1", std::string(commType == 2 ? "telnet:" : "") + "fd:" + std::to_string(handle));
}

}  // namespace

void ReadDoorSys(DoorSession& session, std::string_view path) {
  auto& slots = session.dropFiles.doorSysLines;
  slots.fill({});
  std::optional<std::vector<std::string>> lines = ReadLines(session.host.files, path);
  if (lines) {
    for (std::size_t i = 0; i < lines->size() && i < kDoorSysSlots; ++i)
      slots[i + 1] = TrimText((*lines)[i]);
  } else if (std::optional<std::vector<std::string>> door32 =
                 ReadLines(session.host.files, SiblingPath(path, "DOOR32.SYS"))) {
    TakeDoor32Lines(session, *door32);  // a board for native socket doors
  } else {
    ReportMissingFile(session, " Can't find Door.sys file!");
    const std::string hostPath = session.host.files.HostPath(path);
    const std::string where =
        " Looked in " + hostPath.substr(0, hostPath.find_last_of('/') + 1) +
        " for DOOR.SYS and DOOR32.SYS";
    PrintLocalLine(session.terminal, where);
    session.host.console.EchoToLog(" Can't find Door.sys file!" + where + ".");
    EndProgram("no DOOR.SYS", kExitNoDropFile);
  }

  CallerRecord& caller = session.caller;
  caller.fullName = slots[10];
  caller.location = slots[11];
  caller.securityLevel = ReadInt16(slots[15]);
  caller.lastOnDate = slots[17];
  caller.graphicsMode = slots[20];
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
    ReportMissingFile(session, " Can't find UserInfo.Dat file!");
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
  const std::size_t colon = portLine.find(':');
  if (colon == std::string_view::npos) {
    if (!portLine.empty()) return std::string(1, portLine.back());  // "COM1" as WWIV writes it
  } else if (colon > 0) {
    return std::string(1, portLine[colon - 1]);
  }
  PrintLocalLine(session.terminal, " NO port specified in door.sys... error");
  const std::string where =
      " Line 1 of " + session.host.files.HostPath(session.doorSysPath) + ": \"" +
      std::string(portLine) + "\"";
  PrintLocalLine(session.terminal, where);
  session.host.console.EchoToLog(" NO port specified in door.sys... error." + where);
  EndProgram("no port in DOOR.SYS", kExitNoPortInDropFile);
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
    ReportWriteFailure(session, session.userInfoPath, session.host.files.FailureReason());
  }
}

}  // namespace verdax
