// The caller's time: the board's limit for this call and the idle limit,
// watched at every input wait without waking the door for them at rest.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace verdax {

struct Terminal;

// Warnings come this long before the call's time runs out, and before an
// idle caller is sent back (half the idle limit for a limit of a minute or less).
inline constexpr int64_t kTimeWarningMs = 2 * 60 * 1000;
inline constexpr int64_t kIdleWarningMs = 60 * 1000;

struct CallTime {
  int64_t endMs = -1;        // the monotonic time the call's time runs out; -1: no limit
  int64_t idleLimitMs = -1;  // no input for this long at one wait ends the call; -1: off
  bool endWarned = false;
  // A warning stands on row 24, and whether the caller has answered since.
  bool noticeShown = false;
  bool noticeAnswered = false;
  // How the call is left when its time is up or the caller is idle (the
  // session's orderly end with this reason). Unset: the program just ends.
  std::function<void(std::string_view reason)> leave;
};

// Minutes left as the door shows them everywhere (warnings, the status line,
// the node's status): a part of a minute counts as a minute, none below 0.
[[nodiscard]] int64_t MinutesLeft(int64_t msLeft);
// The minutes left for the status line ("" without a limit).
[[nodiscard]] std::string TimeLeftText(const CallTime& time, int64_t nowMs);
// Redraws the time left on the local status line, if the status line is shown.
void ShowTimeLeft(Terminal& terminal);

// One input wait's watch: started when the wait begins, told of every
// chunk the caller or the sysop sends.
class InputWatch {
 public:
  // Clears a warning the caller has answered at an earlier prompt.
  explicit InputWatch(Terminal& terminal);
  void Activity();
  // The wait ends with the caller's answer.
  void Answered();
  // Warns, or leaves the call, when a limit is reached now; otherwise the
  // milliseconds until the next thing to do (-1: nothing, sleep until input).
  int64_t Check();

 private:
  Terminal& terminal_;
  int64_t lastActivityMs_;
  bool idleWarned_ = false;
};

}  // namespace verdax
