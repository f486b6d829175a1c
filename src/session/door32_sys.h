// DOOR32.SYS, the drop file of boards that run native socket doors: the
// caller's details where the board wrote no DOOR.SYS, and the caller's line
// (the handle on line 2) wherever the door has no setting for the port.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "call/door_session.h"

namespace verdax {

// The lines as the DOOR.SYS lines the door reads. Line 1 becomes COM0: for a
// local logon, else COM1:.
void TakeDoor32Sys(DoorSession& session, const std::vector<std::string>& lines);
// Where DOOR32.SYS stands alone: COM1's link is its handle unless VERDAX_COM1
// is set. Ends the program when the file names no line that can serve.
void TakeDoor32Link(DoorSession& session, const std::vector<std::string>& lines);
// Beside a DOOR.SYS whose port has no setting (settingName, VERDAX_COMn is
// not set): the handle DOOR32.SYS names becomes that port's link when it is
// a caller's line; otherwise door32Problem says why not and the port stays
// unset.
void TakeDoor32LinkBeside(DoorSession& session, const std::vector<std::string>& lines,
                          const std::string& settingName);

}  // namespace verdax
