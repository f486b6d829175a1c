// selection/: the selection loop and the ANSI and RIP selection screens.
// The loop: paging, marking, commands, the forced rule, the sysop override.
#pragma once

#include <string>
#include <string_view>

#include "call/door_session.h"

namespace verdax {

[[noreturn]] void SelectionLoop(DoorSession& session);
void ToggleForcedOverride(DoorSession& session);
// A notice file to the caller and the local screen; a missing file gets the
// door's own one-line notice, so the caller is never left at a silent wait.
void ShowNoticeFile(DoorSession& session, std::string_view callerFile, std::string_view localFile,
                    std::string_view missingText);

}  // namespace verdax
