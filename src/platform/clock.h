// Time of day, a monotonic clock and the one way the door waits.
#pragma once

#include <cstdint>

namespace verdax {

struct LocalTime {
  int year = 1980;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  double fraction = 0.0;  // 0 <= fraction < 1
};

// What a wait may be ended by, besides its time-out.
enum WaitSource : unsigned {
  kWaitNothing = 0,
  kWaitLink = 1,      // bytes from the caller, or the carrier going
  kWaitKeyboard = 2,  // a key on the local keyboard
};

class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual LocalTime Now() = 0;
  // The same moment in seconds since the epoch (UTC), to set against a
  // file's modification time.
  [[nodiscard]] virtual int64_t EpochSeconds() = 0;
  // Milliseconds on a monotonic clock (never goes back, does not jump at midnight).
  [[nodiscard]] virtual int64_t MonotonicMs() = 0;
  // Sleeps until one of the sources has something or timeoutMs has passed
  // (timeoutMs < 0: no time-out). Never spins. The local screen is brought up
  // to date before sleeping. Returns at once when a source already has data.
  virtual void WaitFor(unsigned sources, int64_t timeoutMs) = 0;
  // True from the moment the caller's carrier is lost (or a hang-up signal
  // came) to the end of the run. A caller who is gone needs no pause: every
  // wait then returns at once, and each loop that waits on the clock stops.
  [[nodiscard]] virtual bool CarrierGone() = 0;
};

}  // namespace verdax
