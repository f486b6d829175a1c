// The forced-file steps of a call: forced.dat's rules applied to this
// session's caller, catalogue and board, with the failures reported.
#pragma once

#include "catalogue/forced.h"
#include "call/door_session.h"

namespace verdax {

void ApplyForcedRecord(DoorSession& session);
void ExemptSysop(DoorSession& session);
void NoteForcedSent(DoorSession& session);
// A record that cannot be written is reported, locally and lastingly.
void WriteForcedRecord(DoorSession& session);

}  // namespace verdax
