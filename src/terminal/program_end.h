// Ending the run from anywhere: the operation that ends the program throws
// ProgramEnd, and the door's entry point catches it, tidies the host (local
// terminal restored, private directory removed) and exits with its code.
#pragma once

#include <string>

namespace verdax {

struct ProgramEnd {
  int exitCode = 0;
  std::string reason;  // for tests and the sysop's log, e.g. "carrier lost"
};

[[noreturn]] inline void EndProgram(std::string reason, int exitCode = 0) {
  throw ProgramEnd{exitCode, std::move(reason)};
}

}  // namespace verdax
