// Ending the run from anywhere: the operation that ends the program throws
// ProgramEnd, and the door's entry point catches it, tidies the host (local
// terminal restored, private directory removed) and exits with its code.
#pragma once

#include <string>

namespace verdax {

// The door's exit codes: 0 for every end of a call the door served (quit,
// hang-up, time-out, a caller turned away), one code per cause of an end at
// start-up where it could serve nobody, so a board or its log can tell them
// apart. verdax(1) and the README list them; keep the three in step.
enum ExitCode : int {
  kExitNormal = 0,
  kExitStopped = 1,             // an unexpected error stopped the door
  kExitNoConfiguration = 2,     // VERDAX.CFG missing or unreadable
  kExitNoNodeConfiguration = 3, // multi-node mode: verdax<N>.cfg missing or unreadable
  kExitNoDropFile = 4,          // DOOR.SYS (and DOOR32.SYS) missing
  kExitNoPortInDropFile = 5,    // DOOR.SYS names no port
  kExitPortNotSet = 6,          // the caller's port has no link setting
  kExitPortNotOpened = 7,       // the caller's link could not be opened
  kExitDoor32Unusable = 8,      // DOOR32.SYS names a comm type or handle that cannot serve
  kExitDamagedCatalogue = 9,    // filebase.dat is not a whole number of records
  kExitNodeBusy = 10,           // this node is already in the door
  kExitPackagedBoard = 11,      // the board directory is a package's copy under /usr/share
};

struct ProgramEnd {
  int exitCode = 0;
  std::string reason;  // for tests and the sysop's log, e.g. "carrier lost"
  // What the sysop needs to mend it (the file, the setting, the system's
  // error), for the log's end line; "" where the reason says it all.
  std::string detail;
};

[[noreturn]] inline void EndProgram(std::string reason, int exitCode = kExitNormal,
                                    std::string detail = {}) {
  throw ProgramEnd{exitCode, std::move(reason), std::move(detail)};
}

}  // namespace verdax
