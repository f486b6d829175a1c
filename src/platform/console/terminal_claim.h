// One local screen per terminal. The door that draws its local screen on a
// terminal claims it with a lock file named by the terminal's device number,
// so a second door on the same terminal (the socket doors of a board that
// runs in the foreground all have the board's terminal) leaves it alone. The
// claim file also keeps the modes the terminal had before the door made it
// raw: a door killed before it could put them back leaves them there, and
// the next door on that terminal puts them back at its end.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

namespace verdax {

struct TerminalClaim {
  int fd = -1;        // holds the claim (until closed); -1 when there is none
  bool busy = false;  // another running door holds it
};

// Where the claim files live: the user's /run/user/<uid> where there is one,
// else /tmp. Not taken from the environment, which boards may replace.
[[nodiscard]] std::string TerminalClaimDirectory();
// Claims the terminal whose device number is device. Without a usable claim
// file (a directory that cannot be written, a file of someone else's) there
// is no claim and the terminal is not busy either.
[[nodiscard]] TerminalClaim ClaimTerminal(const std::string& directory, uint64_t device);
// The modes the terminal had before a door that never put them back, when
// the terminal still has the raw modes that door left: true and original set.
[[nodiscard]] bool UnrestoredModes(int claimFd, const termios& current, termios& original);
// Keeps the terminal's modes before and after the door made it raw.
void RecordModes(int claimFd, const termios& original, const termios& raw);
// The modes are back: nothing left to put back. Async-signal-safe.
void ClearRecordedModes(int claimFd);

}  // namespace verdax
