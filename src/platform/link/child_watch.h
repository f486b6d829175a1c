// Watching a running protocol program until it ends: its bytes relayed both
// ways between its socket pair and the caller's link (through the telnet
// encoding on a telnet link), its standard error handed over a line at a
// time, and after a hang-up, or when nothing has moved for the stall limit,
// the signals that end its whole process group.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/console.h"
#include "platform/program_runner.h"
#include "platform/link/stream_link.h"

namespace verdax {

struct ChildEnds {
  pid_t child = -1;              // leads its own process group
  StreamLink* relayed = nullptr;  // the caller's link, relayed through doorEnd
  int doorEnd = -1;              // the door's end of the child's socket pair
  int errorLines = -1;           // read end of the child's standard error, -1 when not read
};

// What the watch found, kept up to date while it runs.
struct WatchReport {
  int64_t heldForCaller = 0;  // as of the latest line or tick; at the end what never went
  bool stalled = false;
};

// Bytes for the child held at most (beyond the link's own receive buffer):
// past this the caller is not read until the child takes some.
inline constexpr size_t kToChildLimit = 64 * 1024;
// Bytes from the child held at most on their way to the caller: past this the
// child's socket is not read, so it waits and what it reports stays near the line.
inline constexpr size_t kToCallerLimit = 64 * 1024;
// The socket buffer each way between child and door.
inline constexpr int kRelaySocketBuffer = 64 * 1024;
// After the hang-up (or the stall): SIGHUP at once, SIGTERM and SIGKILL this long after it.
inline constexpr int64_t kTerminateAfterMs = 2000;
inline constexpr int64_t kKillAfterMs = 5000;
inline constexpr int64_t kTickEveryMs = 1000;

// Sleeps until the child has ended (never spins); its wait status.
int WatchChild(const ChildEnds& ends, const ProgramWatch& watch, Console& console,
               WatchReport& report);

}  // namespace verdax
