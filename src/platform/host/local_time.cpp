/*
 * Converts between local calendar time and epoch seconds through the C library, in the process's
 * time zone.
 */
#include "platform/local_time.h"

#include <ctime>

namespace verdax {

int64_t EpochSecondsOf(const LocalTime& time) {
  std::tm local{};
  local.tm_year = time.year - 1900;
  local.tm_mon = time.month - 1;
  local.tm_mday = time.day;
  local.tm_hour = time.hour;
  local.tm_min = time.minute;
  local.tm_sec = time.second;
  // A negative value makes mktime work out whether daylight saving time applies on that date; 0
  // would force standard time.
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}

LocalTime LocalTimeOf(int64_t epochSeconds) {
  const std::time_t seconds = static_cast<std::time_t>(epochSeconds);
  std::tm local{};
  localtime_r(&seconds, &local);
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min,         local.tm_sec,    0.0};
}

}  // namespace verdax
