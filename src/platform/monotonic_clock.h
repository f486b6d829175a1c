// Milliseconds of the host's monotonic clock: what every deadline of the
// host layer is measured on.
#pragma once

#include <time.h>

#include <cstdint>

namespace verdax {

inline int64_t MonotonicNowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace verdax
