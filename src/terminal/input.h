// Line input from the caller and the local keyboard, and the carrier watch.
#pragma once

#include <string>
#include <string_view>

#include "terminal/output.h"

namespace verdax {

// Waits (sleeping, never spinning) until the input is complete; see the
// chunk rules. Ends the program through CheckCarrier when the carrier goes,
// and through the terminal's CallTime when the call's time is up or the
// caller sends nothing for the idle limit (with a warning before each).
[[nodiscard]] std::string ReadLine(Terminal& terminal);
// Returns while the carrier is present; otherwise prints the carrier message,
// closes the port and ends the program (ProgramEnd "carrier lost").
void CheckCarrier(Terminal& terminal);
// Whether caller bytes hold a key: anything but NULs and a terminal's reports
// (cursor position, device attributes and other CSI replies).
[[nodiscard]] bool HasKeys(std::string_view chunk);

}  // namespace verdax
