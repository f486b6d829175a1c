// The limits of this call: the time the board gives the caller, and the idle limit.
#pragma once

#include <cstdint>

#include "call/door_session.h"

namespace verdax {

inline constexpr int kDefaultIdleMinutes = 5;
// A drop file written longer ago than this is not this call's (a board
// that left it, a copy made by hand): the call is counted from the door's start.
inline constexpr int64_t kLongestDropFileAgeSeconds = 5 * 60;

// When the call's time began, on the monotonic clock: when the board wrote
// the drop file the caller was read from, where that is recent and not in
// the future, since a board counts the caller's minutes from before the
// door started; else the door's own start.
[[nodiscard]] int64_t CallStartMs(DoorSession& session);

// Seconds left as the drop file gives them: DOOR.SYS line 18 (seconds),
// else line 19 (minutes; DOOR32.SYS line 9 lands there). 0: no limit (a
// missing, zero, negative or unreadable value).
[[nodiscard]] int64_t DropFileSecondsLeft(const DropFileLines& lines);
// The call's time limit from the drop file, counted from CallStartMs
// (none with VERDAX_TIME_LIMIT=off), and the idle limit of
// VERDAX_IDLE_MINUTES (default 5, 0 = off).
void SetCallLimits(DoorSession& session);

}  // namespace verdax
