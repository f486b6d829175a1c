// The caller's line cannot serve: no setting for the port, a setting that
// would not open, a DOOR32.SYS that names nothing usable. A session with no
// caller's line serves nobody and holds the board's node, so the door says
// why and ends at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "call/door_session.h"

namespace verdax {

// The lines in light red on the local screen and, for after the run, on
// standard error; then the end with exitCode.
[[noreturn]] void EndForUnusableLine(DoorSession& session, const std::vector<std::string>& lines,
                                     std::string reason, int exitCode);
// A note about where the caller's line came from, on the local screen and,
// where no local screen is drawn, in the board's log.
void NoteAboutLine(DoorSession& session, std::string_view line);

}  // namespace verdax
