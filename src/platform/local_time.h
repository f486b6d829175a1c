// Local times as seconds, for times to come (a call's end) and spans.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace verdax {

// Seconds since the epoch of a local time (the host's time zone).
[[nodiscard]] int64_t EpochSecondsOf(const LocalTime& time);
[[nodiscard]] LocalTime LocalTimeOf(int64_t epochSeconds);

}  // namespace verdax
