// Runs a child program (the transfer protocol) with the caller link as its
// standard input and output.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace verdax {

// One line the program wrote on its standard error (split at CR or LF, which
// are left out), handed over as it comes.
using ErrorLineSink = std::function<void(std::string_view line)>;

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // No shell: the tail is split at runs of blanks into argv; a .BAT file runs
  // through /bin/sh. Returns 0 for a normal exit with code 0, the exit code
  // otherwise, 256 + signal for a death by signal, 2 (not found) or 5 (not
  // executable) when it cannot be started, 64 for a bad path. With a sink,
  // the program's standard error goes to it instead of the sysop's terminal.
  virtual int16_t RunProgram(std::string_view path, std::string_view tail,
                             const ErrorLineSink& onErrorLine = {}) = 0;
};

}  // namespace verdax
