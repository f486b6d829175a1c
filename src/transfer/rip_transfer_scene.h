// The RIPscrip scene a RIP caller sees while the protocol program runs.
#pragma once

#include "terminal/output.h"

namespace verdax {

void SendRipTransferScene(Terminal& terminal);

}  // namespace verdax
