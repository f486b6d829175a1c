// The limits of this call: the time the board gives the caller, and the idle limit.
#pragma once

#include <cstdint>

#include "session/door_session.h"

namespace verdax {

inline constexpr int kDefaultIdleMinutes = 5;

// Seconds left as the drop file gives them: DOOR.SYS line 18 (seconds),
// else line 19 (minutes; DOOR32.SYS line 9 lands there). 0: no limit (a
// missing, zero, negative or unreadable value).
[[nodiscard]] int64_t DropFileSecondsLeft(const DropFileLines& lines);
// The call's time limit from the drop file, counted from the start of the
// run (none with VERDAX_TIME_LIMIT=off), and the idle limit of
// VERDAX_IDLE_MINUTES (default 5, 0 = off).
void SetCallLimits(DoorSession& session);

}  // namespace verdax
