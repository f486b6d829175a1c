// The program entry, the start-up sequence and the ends of a run.
#pragma once

#include <cstdint>
#include <string_view>

#include "session/door_session.h"

namespace verdax {

// The whole run: start-up, selection loop, end. Returns the exit code (0 on
// every end); never lets a ProgramEnd escape.
int RunDoor(DoorSession& session, std::string_view commandLineText);
// Start-up steps 1..19 (throws ProgramEnd on its fatal ends).
void StartUp(DoorSession& session, std::string_view commandLineText);
void OpenCallerPort(DoorSession& session);
[[nodiscard]] int16_t HexDigitValue(std::string_view character);
// The orderly end after the quit command; never returns.
[[noreturn]] void EndSession(DoorSession& session);

}  // namespace verdax
