// The door's own opening and help screens and the title notice.
#pragma once

#include <string_view>

#include "call/door_session.h"

namespace verdax {

void ShowOpeningScreen(DoorSession& session);
void ShowHelpScreen(DoorSession& session);
void ShowTitleNotice(DoorSession& session);
// Reads the scrambled file, unscrambles it in memory, shows it; the file on
// disk is never rewritten.
void ShowScrambledScreen(DoorSession& session, std::string_view fileName, bool toCaller,
                         bool locally);
}  // namespace verdax
