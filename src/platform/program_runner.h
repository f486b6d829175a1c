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

// What a run is watched for besides its end.
struct ProgramWatch {
  ErrorLineSink onErrorLine;
  // About once a second while the program runs, lines or not.
  std::function<void()> onTick;
  // When no byte has moved to or from the caller for this long, the program
  // is ended as after a hang-up (0: no limit).
  int64_t stallMs = 0;
};

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // No shell: the tail is split at runs of blanks into argv; a .BAT file runs
  // through /bin/sh. Returns 0 for a normal exit with code 0, the exit code
  // otherwise, 256 + signal for a death by signal, 2 (not found) or 5 (not
  // executable) when it cannot be started, 64 for a bad path. With a sink,
  // the program's standard error goes to it instead of the sysop's terminal.
  int16_t RunProgram(std::string_view path, std::string_view tail,
                     const ErrorLineSink& onErrorLine = {}) {
    ProgramWatch watch;
    watch.onErrorLine = onErrorLine;
    return RunWatched(path, tail, watch);
  }
  virtual int16_t RunWatched(std::string_view path, std::string_view tail,
                             const ProgramWatch& watch) = 0;
  // Bytes the program wrote for the caller that are not on the caller's line
  // yet (still in the door's relay): as of the latest line or tick during a
  // run, and what never got there after it.
  [[nodiscard]] virtual int64_t HeldForCaller() const { return 0; }
  // Whether the last run was ended by its stall limit.
  [[nodiscard]] virtual bool LastRunStalled() const { return false; }
};

}  // namespace verdax
