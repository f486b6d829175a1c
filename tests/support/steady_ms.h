// Milliseconds of the monotonic clock, for the deadlines of tests that wait
// on real programs.
#pragma once

#include <time.h>

#include <cstdint>

namespace verdax::testing {

inline int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace verdax::testing
