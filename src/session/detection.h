// Terminal detection and the refusal of callers without graphics.
#pragma once

#include "call/door_session.h"

namespace verdax {

inline constexpr int RIP_REPLY_WINDOW_SECONDS = 2;

inline constexpr const char CHARSET_SETTING[] = "VERDAX_CHARSET";  // cp437, utf8 or auto

// The RIPscrip query; with the charset setting auto it also sends the
// charset probe and reads its answer in the same window. True when the probe
// says the terminal is UTF-8.
bool DetectRipTerminal(DoorSession& session);
// Sets the caller link's character set from the setting, the probe's answer
// and the graphics mode (a RIPscrip terminal is always CP437).
void ChooseCallerCharset(DoorSession& session, bool probeSaysUtf8);
[[noreturn]] void RefuseAsciiCaller(DoorSession& session);

}  // namespace verdax
