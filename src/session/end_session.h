// The orderly end of a call after the quit command.
#pragma once

#include "session/door_session.h"

namespace verdax {

// Writes the forced record, puts the lamps back, on Wildcat boards writes
// USERINFO.DAT, says goodbye to the caller and closes the port; never returns.
[[noreturn]] void EndSession(DoorSession& session);

}  // namespace verdax
