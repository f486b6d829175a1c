// Terminal detection and the refusal of callers without graphics.
#pragma once

#include "session/door_session.h"

namespace verdax {

inline constexpr int RIP_REPLY_WINDOW_SECONDS = 2;

void DetectRipTerminal(DoorSession& session);
[[noreturn]] void RefuseAsciiCaller(DoorSession& session);

}  // namespace verdax
