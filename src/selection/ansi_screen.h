// The framed ANSI selection screen (also the sysop's view of a RIP call).
#pragma once

#include "call/door_session.h"

namespace verdax {

void DrawSelectionScreen(DoorSession& session, int page);
void RedrawMarks(DoorSession& session, int selectedNumber, int page);
void DrawEntryMark(DoorSession& session, int entryNumber, int row);
void ShowLastSelected(DoorSession& session, int entryNumber);

}  // namespace verdax
