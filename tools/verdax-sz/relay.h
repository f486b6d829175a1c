// sz on a line of its own: a socket pair whose far end verdax-sz pumps to
// and from its standard input and output (the caller). sz's TCSBRK and
// TCFLSH then reach only that socket, never the caller's pty, and every byte
// sz wrote is on its way to the caller before verdax-sz exits.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace verdax_sz {

using Micros = long long;

// What the relay hands on as it goes; each returns the lines to write on
// standard error.
struct RelayWatch {
  // Bytes written to the caller, in order, once written.
  std::function<std::vector<std::string>(std::string_view, Micros)> toCaller;
  // Bytes read from the caller.
  std::function<std::vector<std::string>(std::string_view, Micros)> fromCaller;
  // What sz wrote on its standard error.
  std::function<std::vector<std::string>(std::string_view, Micros)> szSaid;
  // A time has come (see nextDue).
  std::function<std::vector<std::string>(Micros)> due;
  // When due next has something to say; -1 for never.
  std::function<Micros()> nextDue;
};

struct RelayEnd {
  int status = 0;    // sz's exit code, 128 + signal when killed, 126 when exec failed
  std::string lost;  // why the relay stopped early (the caller's line, a signal); empty if not
};

// Runs sz (argv[0] the path, null-terminated) as above, sz's reports in
// English (LC_ALL=C). A caller's line that ends (end of file, EPIPE, EIO) or
// SIGHUP/SIGTERM to us ends sz: SIGTERM, then SIGKILL a moment later.
// status -1 (errno set) when no child could be made.
RelayEnd RunRelayed(const std::vector<char*>& argv, const RelayWatch& watch);

// All of text on fd, a blocking or a non-blocking one; false when fd fails.
bool WriteAll(int fd, std::string_view text);

// The monotonic clock the relay stamps its events with.
Micros NowMicros();

}  // namespace verdax_sz
