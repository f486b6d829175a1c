// door/: the program entry, RunDoor and the start-up steps; the top, which uses everything.
#pragma once

#include <cstdint>
#include <string_view>

#include "call/door_session.h"

namespace verdax {

// The whole run: start-up, selection loop, end. Returns the exit code (0 on
// every end); never lets a ProgramEnd escape.
int RunDoor(DoorSession& session, std::string_view commandLineText);
// Every end of a call, from its reason (and what the sysop needs to mend
// it): the warnings not yet logged and the end in verdax.log, the node's
// status and shared screen removed.
void RecordCallEnd(DoorSession& session, std::string_view reason, std::string_view detail = {});
// Start-up steps 1..19 (throws ProgramEnd on its fatal ends).
void StartUp(DoorSession& session, std::string_view commandLineText);
void OpenCallerPort(DoorSession& session);
[[nodiscard]] int16_t HexDigitValue(std::string_view character);

}  // namespace verdax
