// The call's limits as the drop file and the host settings give them.
#include "call/call_limits.h"

#include <gtest/gtest.h>
#include <utime.h>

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

// A board counts the caller's minutes from before the door starts: the call
// is counted from the drop file's writing where that is recent (at most five
// minutes) and not in the future, else from the door's start.
TEST(CallLimits, TimeIsCountedFromTheDropFilesWritingWhereItIsRecent) {
  const struct {
    const char* name;
    int64_t writtenAgo;  // seconds before the door's start; INT64_MIN: no file
    int64_t endMs;
  } cases[] = {
      {"written at the start", 0, 1000 + 300'000},
      {"two minutes before", 120, 1000 + 300'000 - 120'000},
      {"five minutes before", 300, 1000 + 300'000 - 300'000},
      {"five minutes and a second before", 301, 1000 + 300'000},
      {"an hour before", 3600, 1000 + 300'000},
      {"in the future", -10, 1000 + 300'000},
      {"no file", INT64_MIN, 1000 + 300'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.clock.Advance(1000);
    DoorSession call{host.host};
    call.sessionStartMs = host.clock.MonotonicMs();
    call.dropFiles.doorSysLines[18] = "300";
    if (c.writtenAgo != INT64_MIN) {
      host.dir.Write("drop/DOOR.SYS", "COM1:\r\n");
      call.dropFiles.readFrom = (host.dir.path() / "drop/DOOR.SYS").string();
      const time_t written = static_cast<time_t>(host.clock.EpochSeconds() - c.writtenAgo);
      const utimbuf times{written, written};
      ASSERT_EQ(utime(call.dropFiles.readFrom.c_str(), &times), 0);
    }
    SetCallLimits(call);
    EXPECT_EQ(call.terminal.callTime.endMs, c.endMs);
  }
}

}  // namespace
}  // namespace verdax::testing
