// Writes the door could not complete. The part that tried says so on the
// local screen; here it is made lasting, since the next redraw erases that.
#pragma once

#include <string>
#include <string_view>

#include "call/door_session.h"

namespace verdax {

inline constexpr std::string_view ERROR_LOG_FILE = "verdax-errors.log";

// One line with the time, the file and the reason, on standard error and at
// the end of verdax-errors.log in the board directory (when that can be written).
// The call's event log (verdax.log) gets a line too. file is named as the
// sysop finds it on this machine (ShownPath), never a DOS path.
void ReportWriteFailure(DoorSession& session, std::string_view file, std::string_view reason);
// As ReportWriteFailure, but for a failure of the event log itself.
void ReportWriteFailureOnly(DoorSession& session, std::string_view file, std::string_view reason);
// One line for the end of the run when any write failed; "" when none did.
[[nodiscard]] std::string WriteFailureSummary(const DoorSession& session);

}  // namespace verdax
