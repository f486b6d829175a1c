// The call's limits as the drop file and the host settings give them.
#include "session/call_limits.h"

#include <gtest/gtest.h>

#include "session_fixture.h"

namespace verdax::testing {
namespace {

constexpr int64_t kMinute = 60 * 1000;

TEST(CallLimits, TimeLeftFromTheDropFile) {
  const struct {
    const char* line18;  // seconds left
    const char* line19;  // minutes left
    int64_t seconds;
  } cases[] = {
      {"300", "60", 300},  {"", "45", 2700},  {"0", "10", 600}, {" 90 ", "", 90},
      {"", "", 0},         {"0", "0", 0},     {"abc", "", 0},   {"-5", "-1", 0},
      {"12.6", "", 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line18) + " / " + c.line19);
    DropFileLines lines;
    lines.doorSysLines[18] = c.line18;
    lines.doorSysLines[19] = c.line19;
    EXPECT_EQ(DropFileSecondsLeft(lines), c.seconds);
  }
}

// The end is the session start plus the time left: 1000 + 300 * 1000 = 301000 ms. A limit of -1
// means none. "off" counts in either case, idle minutes of 0 or below turn the idle limit off, and
// an unreadable value such as "soon" falls back to five minutes.
TEST(CallLimits, HostSettingsTurnTheLimitsOffOrChangeThem) {
  const struct {
    const char* timeLimit;  // nullptr: unset
    const char* idleMinutes;
    int64_t endMs, idleLimitMs;
  } cases[] = {
      {nullptr, nullptr, 1000 + 300 * 1000, 5 * kMinute},
      {"off", "0", -1, -1},
      {"OFF", "10", -1, 10 * kMinute},
      {"on", "", 1000 + 300 * 1000, 5 * kMinute},
      {nullptr, "soon", 1000 + 300 * 1000, 5 * kMinute},
      {nullptr, "-3", 1000 + 300 * 1000, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.timeLimit ? c.timeLimit : "unset") + " / " +
                 (c.idleMinutes ? c.idleMinutes : "unset"));
    FakeHost host;
    // Drops any value the fake host starts with, so that a nullptr row really runs with the
    // setting unset.
    host.environment.values.erase("VERDAX_IDLE_MINUTES");
    if (c.timeLimit) host.environment.values["VERDAX_TIME_LIMIT"] = c.timeLimit;
    if (c.idleMinutes) host.environment.values["VERDAX_IDLE_MINUTES"] = c.idleMinutes;
    DoorSession call{host.host};
    call.sessionStartMs = 1000;
    call.dropFiles.doorSysLines[18] = "300";
    SetCallLimits(call);
    EXPECT_EQ(call.terminal.callTime.endMs, c.endMs);
    EXPECT_EQ(call.terminal.callTime.idleLimitMs, c.idleLimitMs);
  }
}

}  // namespace
}  // namespace verdax::testing
