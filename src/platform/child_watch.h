// Watching a running protocol program until it ends: the caller's bytes
// pumped both ways on a telnet link (with a bounded queue towards the child),
// its standard error handed over a line at a time, and after a hang-up the
// signals that end its whole process group.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/console.h"
#include "platform/program_runner.h"
#include "platform/stream_link.h"

namespace verdax {

struct ChildEnds {
  pid_t child = -1;            // leads its own process group
  StreamLink* pumped = nullptr;  // a telnet link, pumped through doorEnd
  int doorEnd = -1;            // the door's end of the child's socket pair
  int callerInput = -1;        // the link descriptor the child uses itself, watched for a hang-up
  int errorLines = -1;         // read end of the child's standard error, -1 when not read
};

// Bytes for the child held at most (beyond the link's own receive buffer):
// past this the caller is not read until the child takes some.
inline constexpr size_t kToChildLimit = 64 * 1024;
// After the hang-up: SIGHUP at once, SIGTERM and SIGKILL this long after it.
inline constexpr int64_t kTerminateAfterMs = 2000;
inline constexpr int64_t kKillAfterMs = 5000;

// Sleeps until the child has ended (never spins); its wait status.
int WatchChild(const ChildEnds& ends, const ErrorLineSink& onErrorLine, Console& console);

}  // namespace verdax
