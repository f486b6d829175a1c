// Clock readings, ticks, pauses and tunes on top of the host clock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"

namespace verdax {

inline constexpr double kTicksPerSecond = 18.2065;

// Whole seconds since midnight, from the time-of-day text hh:mm:ss.
[[nodiscard]] int32_t SecondsSinceMidnight(Clock& clock);
// The timer's seconds since midnight with fractions, rounded to whole seconds.
[[nodiscard]] int32_t RoundedSecondsSinceMidnight(Clock& clock);
[[nodiscard]] std::string TimeOfDayText(Clock& clock);  // "hh:mm:ss"
[[nodiscard]] std::string DateText(Clock& clock);       // "mm-dd-yyyy"
// Tick count (about 54.9 ms each) on the monotonic clock.
[[nodiscard]] int64_t TickCount(Clock& clock);
// Sleeps until the tick count has changed n times; n <= 0 returns at once.
// Waits and pauses end at once once the carrier is gone.
void WaitTicks(Clock& clock, int n);
// A pause of n seconds that a local key ends early (the key stays queued).
void Pause(Host& host, int seconds);
// Tune 1..10 of the tune table; any other n only waits one tick.
void PlayTune(Host& host, int n);
// The tunes of the missing-file notices and of a missing VERDAX.CFG.
inline constexpr int kMissingFileTune = 10;
inline constexpr int kMissingConfigTune = 7;

}  // namespace verdax
