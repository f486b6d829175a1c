// The orderly end of a call after the quit command.
#pragma once

#include <string_view>

#include "call/door_session.h"

namespace verdax {

// Writes the forced record, puts the lamps back, on Wildcat boards writes
// USERINFO.DAT, says goodbye to the caller and closes the port; never returns.
// The end's reason: "caller quit", or "time limit reached" and "caller idle"
// when the call's limits end it the same way.
[[noreturn]] void EndSession(DoorSession& session, std::string_view reason = "caller quit");

}  // namespace verdax
