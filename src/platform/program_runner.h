// Runs a child program (the transfer protocol) with the caller link as its
// standard input and output.
#pragma once

#include <cstdint>
#include <string_view>

namespace verdax {

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // No shell: the tail is split at runs of blanks into argv; a .BAT file runs
  // through /bin/sh. Returns 0 for a normal exit with code 0, the exit code
  // otherwise, 256 + signal for a death by signal, 2 (not found) or 5 (not
  // executable) when it cannot be started, 64 for a bad path.
  virtual int16_t RunProgram(std::string_view path, std::string_view tail) = 0;
};

}  // namespace verdax
