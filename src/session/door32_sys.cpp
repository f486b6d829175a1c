#include "session/door32_sys.h"

#include <cstddef>
#include <optional>

#include "call/call_log.h"
#include "session/unusable_line.h"
#include "terminal/program_end.h"
#include "system/system_services.h"

namespace verdax {

namespace {

constexpr std::size_t kShownLength = 8;

std::string Line(const std::vector<std::string>& lines, std::size_t n) {
  return n <= lines.size() ? TrimText(lines[n - 1]) : std::string();
}

// A whole line of digits (with a minus sign); nothing for any other text.
std::optional<long> WholeNumber(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::stol(std::string(text));
}

// A line's text as the sysop's message shows it: a number as it is, other
// text quoted and cut short.
std::string Shown(const std::string& text) {
  if (WholeNumber(text)) return text;
  return "\"" + text.substr(0, kShownLength) + (text.size() > kShownLength ? "...\"" : "\"");
}

// What lines 1 and 2 give for the caller's line.
struct Door32Line {
  bool local = false;       // comm type 0: the design's local logon
  std::string setting;      // the link for the port; "" when there is none
  bool localSocket = false; // comm type 0, and yet line 2 is a caller's socket
  std::string problem;      // why the file names no line that can serve
  bool noHandle = false;    // line 2 is a negative number: the board passes no descriptor
};

Door32Line ReadDoor32Line(const SerialLink& link, const std::vector<std::string>& lines) {
  Door32Line result;
  const std::string typeText = Line(lines, 1);
  const std::string handleText = Line(lines, 2);
  const std::optional<long> commType = WholeNumber(typeText);
  const std::optional<long> handle = WholeNumber(handleText);
  const HandleKind kind =
      handle && *handle >= 0 ? link.InheritedHandle(static_cast<int>(*handle)) : HandleKind::kNotOpen;
  const std::string descriptor = handle ? "fd:" + std::to_string(*handle) : "";

  if (commType == 0L) {
    // WWIV on Linux says local for every call and passes the caller's socket.
    if (kind == HandleKind::kConnectedSocket) {
      result.setting = "telnet:" + descriptor;
      result.localSocket = true;
    } else {
      result.local = true;
    }
    return result;
  }
  if (commType != 1L && commType != 2L) {
    result.problem = " DOOR32.SYS line 1 is " + Shown(typeText) + ", not comm type 0, 1 or 2";
    return result;
  }
  const std::string prefix = " DOOR32.SYS line 2 is " + Shown(handleText);
  if (!handle) {
    result.problem = prefix + ", not a handle";
  } else if (*handle < 0) {
    result.problem = prefix + ", no handle";
    result.noHandle = true;
  } else if (kind == HandleKind::kNotOpen) {
    result.problem = prefix + ", a handle the door did not get";
  } else if (kind == HandleKind::kFile) {
    result.problem = prefix + ", a file, not the caller's line";
  } else if (kind == HandleKind::kUnconnectedSocket) {
    result.problem = prefix + ", a socket with no caller";
  } else if (kind == HandleKind::kOther) {
    result.problem = prefix + ", not a socket or terminal";
  } else {
    result.setting = (commType == 2L ? "telnet:" : "") + descriptor;
  }
  return result;
}

// The local screen is drawn over soon after, so verdax.log keeps the note too.
void NoteLocalSocket(DoorSession& session, const Door32Line& line) {
  NoteAboutLine(session, " DOOR32.SYS says local, but line 2 is a caller's socket: served as " +
                             line.setting);
  LogCallEvent(session, "link " + line.setting + " from DOOR32.SYS, which says local");
}

}  // namespace

void TakeDoor32Sys(DoorSession& session, const std::vector<std::string>& lines) {
  auto& slots = session.dropFiles.doorSysLines;
  slots[2] = Line(lines, 3);
  slots[4] = Line(lines, 11);
  slots[10] = Line(lines, 6).empty() ? Line(lines, 7) : Line(lines, 6);
  slots[15] = Line(lines, 8);
  slots[19] = Line(lines, 9);
  slots[36] = Line(lines, 7);
  // Emulation 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 the most the terminal has.
  static constexpr const char* kModes[] = {"NG", "GR", "GR", "RIP", "GR"};
  const int16_t emulation = ReadInt16(Line(lines, 10));
  slots[20] = emulation >= 0 && emulation < 5 ? kModes[emulation] : "";

  slots[1] = ReadDoor32Line(session.host.link, lines).local ? "COM0:" : "COM1:";
}

void TakeDoor32Link(DoorSession& session, const std::vector<std::string>& lines) {
  const Door32Line line = ReadDoor32Line(session.host.link, lines);
  // The sysop's own setting is the link: the handle is not used then.
  Environment& environment = session.host.environment;
  if (line.local || environment.IsSet("VERDAX_COM1")) return;
  if (!line.problem.empty()) {
    EndForUnusableLine(session,
                       {line.problem + (line.noHandle
                                            ? ": set VERDAX_COM1=connect:127.0.0.1:PORT"
                                            : ": set VERDAX_COM1")},
                       "DOOR32.SYS unusable", kExitDoor32Unusable);
  }
  if (line.localSocket) NoteLocalSocket(session, line);
  environment.SetFallback("VERDAX_COM1", line.setting);
}

void TakeDoor32LinkBeside(DoorSession& session, const std::vector<std::string>& lines,
                          const std::string& settingName) {
  const Door32Line line = ReadDoor32Line(session.host.link, lines);
  if (!line.problem.empty()) {
    session.door32Problem = line.problem;
    return;
  }
  if (line.setting.empty()) return;  // a local logon's DOOR32.SYS names no line
  if (line.localSocket) NoteLocalSocket(session, line);
  session.host.environment.SetFallback(settingName, line.setting);
}

}  // namespace verdax
