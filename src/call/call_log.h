// verdax.log: what happened on each node, one line an event, for the sysop
// to read (and for vxsetup forced list). A line:
//   2026-12-26T04:30:12 node 1 "ANN CALLER" download good GAME.ZIP bytes=900 seconds=2 cps=450
// Appended whole under the file's lock by one O_APPEND write, the file opened
// for each line and closed at once, so logrotate's copytruncate and its
// move-and-recreate both lose nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "call/door_session.h"

namespace verdax {

inline constexpr std::string_view CALL_LOG_FILE = "verdax.log";

// "2026-12-26T04:30:12"
[[nodiscard]] std::string IsoTime(const LocalTime& time);
// The longest caller's name, and event, a line keeps (in characters).
inline constexpr size_t kLongestLoggedName = 80;
inline constexpr size_t kLongestLoggedEvent = 400;
// A text from outside (a caller's name, a file name) as one safe piece of a
// line, of at most longest characters: what a terminal would obey as "?" (C0
// and C1 controls, as characters and as raw bytes, and the marks, overrides
// and isolates that reorder a line), a double quote as a single one.
[[nodiscard]] std::string LogSafe(std::string_view text, size_t longest = SIZE_MAX);
// One whole line, LF-ended.
[[nodiscard]] std::string CallLogLine(const LocalTime& time, std::string_view node,
                                      std::string_view caller, std::string_view event);

struct CallLogEntry {
  std::string time, node, caller, event;
};
[[nodiscard]] std::optional<CallLogEntry> ParseCallLogLine(std::string_view line);

// Appends one event of this call. A line that cannot be written is reported
// on standard error and in verdax-errors.log, and the call goes on.
void LogCallEvent(DoorSession& session, std::string_view event);
// The same without the report: false when the line could not be written.
bool AppendCallEvent(DoorSession& session, std::string_view event);
// The event that ends a call, from the reason the program ends with:
// "end quit", "end hang-up", "end time-out", "end idle", or "end " + the reason,
// with ": " + the detail where there is one.
[[nodiscard]] std::string EndEvent(std::string_view reason, std::string_view detail = {});
// A start-up problem the door goes on past, as "warning TEXT" (with the
// file, the setting, the system's error in TEXT): the sysop of a board
// whose doors have no terminal sees it only here. Held until the drop file
// is read; dropped outside a board.
void LogWarning(DoorSession& session, std::string_view text);
// The held warnings into the log, once the caller is known or the run ends.
void LogHeldWarnings(DoorSession& session);
// "start terminal=ANSI charset=cp437"
[[nodiscard]] std::string StartEvent(const DoorSession& session);

}  // namespace verdax
