// The call's time limit and the idle limit at ReadLine, on the virtual clock.
#include <gtest/gtest.h>

#include <string>

#include "terminal/input.h"
#include "terminal/program_end.h"
#include "test_support.h"

namespace verdax {
namespace {

using testing::FakeHost;

constexpr int64_t kMinute = 60 * 1000;
const std::string kTimeWarning = " Your time is nearly up: 2 minutes left in this call.";
const std::string kTimeUp = " Your time is up - Returning to BBS.";
const std::string kIdleWarning = " Still there? Press a key within 60 seconds, or you go back to the BBS.";
const std::string kIdleEnd = " No input for 5 minutes - Returning to BBS.";

class CallTimeTest : public ::testing::Test {
 protected:
  CallTimeTest() {
    int16_t irq = 0;
    fake.link.OpenPort(1, irq, 8, 0, 19200, 0, 0);
    fake.link.hangUpWhenScriptEnds = false;
    BuildColourSet(terminal.colours);
    terminal.callTime.leave = [this](std::string_view reason) {
      leftAtMs = fake.clock.MonotonicMs();
      EndProgram(std::string(reason));
    };
  }
  // ReadLine until the program ends; its reason, or the answer read.
  std::string Read() {
    try {
      return "answer " + ReadLine(terminal);
    } catch (const ProgramEnd& end) {
      return end.reason;
    }
  }
  [[nodiscard]] bool Sent(const std::string& text) const {
    return fake.link.sent.find(text) != std::string::npos;
  }
  [[nodiscard]] bool OnScreen(const std::string& text) const {
    return fake.console.ScreenText().find(text) != std::string::npos;
  }
  FakeHost fake;
  Terminal terminal{fake.host};
  int64_t leftAtMs = -1;
};

// Two minutes before the end a warning at row 24 of both screens, the cursor
// back at the answer; at the end the door says so and leaves.
TEST_F(CallTimeTest, TimeLimitWarnsThenEnds) {
  terminal.callTime.endMs = 10 * kMinute;
  fake.console.Screen().Locate(19, 62);
  fake.link.ArriveAt(8 * kMinute + 500, "1");  // the caller is busy: no idle end
  EXPECT_EQ(Read(), "time limit reached");
  EXPECT_EQ(leftAtMs, 10 * kMinute + 2000);  // after the 2-second pause
  // The caller's own cursor is kept by the terminal; the rest of the row goes.
  const std::size_t warning = fake.link.sent.find(
      "\x1b[s\x1b[24;3H" + terminal.colours.colourBrightYellowOnBlack + kTimeWarning +
      "\x1b[K\x1b[u" + terminal.colours.colourBrightWhiteOnBlack);
  ASSERT_NE(warning, std::string::npos);
  EXPECT_LT(warning, fake.link.sent.find("1"));
  EXPECT_TRUE(Sent(kTimeUp));
  EXPECT_TRUE(OnScreen(kTimeUp));
  // Asleep from wait to wait: the warning, the caller's key, the end.
  EXPECT_LE(fake.clock.waitCount, 5);
}

// An end notice over a longer warning leaves nothing of it on either screen,
// and a warning the caller has answered is gone at the next prompt.
TEST_F(CallTimeTest, NoticesLeaveNothingOfTheLineTheyOverwrite) {
  const std::string kCallerClear = "\x1b[s\x1b[24;3H\x1b[K\x1b[u";
  terminal.callTime.idleLimitMs = 2 * kMinute;
  fake.console.Screen().Locate(5, 1);  // e.g. below a confirmation list
  fake.link.ArriveAt(90 * 1000, "5");
  fake.link.ArriveAt(91 * 1000, "\r");
  EXPECT_EQ(Read(), "answer 5");
  const std::string kWarning =
      " Still there? Press a key within 60 seconds, or you go back to the BBS.";
  EXPECT_EQ(fake.console.Row(24), "  " + kWarning + std::string(78 - kWarning.size(), ' '));
  EXPECT_EQ(fake.console.Screen().CursorRow(), 5);
  EXPECT_EQ(fake.link.sent.find(kCallerClear), std::string::npos);

  // The next prompt: the answered warning goes, then the caller idles out.
  EXPECT_EQ(Read(), "caller idle");
  const std::size_t cleared = fake.link.sent.find(kCallerClear);
  ASSERT_NE(cleared, std::string::npos);
  EXPECT_LT(fake.link.sent.find("5"), cleared);
  const std::string kEnd = " No input for 2 minutes - Returning to BBS.";
  EXPECT_EQ(fake.console.Row(24), "  " + kEnd + std::string(78 - kEnd.size(), ' '));
  EXPECT_TRUE(Sent(kEnd + "\x1b[K\x1b[u"));
}

// A RIPscrip caller gets the warning as a line of text; the local screen
// shows it at row 24 as ever.
TEST_F(CallTimeTest, RipCallerGetsTheWarningAsText) {
  terminal.ripMode = true;
  terminal.callTime.endMs = kMinute;  // less than two minutes: warned at once
  EXPECT_EQ(Read(), "time limit reached");
  EXPECT_TRUE(Sent("\n\r Your time is nearly up: 1 minute left in this call.\x1b[K\n\r"));
  EXPECT_EQ(fake.link.sent.find("\x1b[24;3H"), std::string::npos);
  EXPECT_NE(fake.console.Row(24).find(kTimeUp), std::string::npos);
}

TEST_F(CallTimeTest, IdleCallerIsWarnedAMinuteBeforeThenSentBack) {
  terminal.callTime.idleLimitMs = 5 * kMinute;
  fake.clock.Advance(30 * kMinute);  // the idle clock starts at the wait, not the call
  EXPECT_EQ(Read(), "caller idle");
  EXPECT_EQ(leftAtMs, 35 * kMinute + 2000);
  EXPECT_TRUE(Sent(kIdleWarning));
  EXPECT_TRUE(Sent(kIdleEnd));
  EXPECT_LE(fake.clock.waitCount, 3);  // the warning, the end, the pause
}

// Whatever the caller or the sysop sends restarts the idle clock, and
// earns a new warning later.
TEST_F(CallTimeTest, ActivityRestartsTheIdleClock) {
  const struct {
    const char* name;
    bool local;
    std::string bytes;
  } cases[] = {
      {"caller's key", false, "7"},
      {"sysop's key", true, "7"},
      {"a key that is ignored", false, "\x1b"},
      {"a local cursor key", true, std::string("\0H", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    int16_t irq = 0;
    host.link.OpenPort(1, irq, 8, 0, 19200, 0, 0);
    host.link.hangUpWhenScriptEnds = false;
    Terminal idle{host.host};
    BuildColourSet(idle.colours);
    idle.callTime.idleLimitMs = 5 * kMinute;
    if (c.local)
      host.console.KeyAt(4 * kMinute + 30 * 1000, c.bytes);
    else
      host.link.ArriveAt(4 * kMinute + 30 * 1000, c.bytes);
    try {
      (void)ReadLine(idle);
      ADD_FAILURE() << "the wait ended with an answer";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.reason, "caller idle");
    }
    // Warned at 4:00 and again at 8:30, sent back at 9:30 (and the pause).
    EXPECT_EQ(host.clock.MonotonicMs(), 9 * kMinute + 30 * 1000 + 2000);
    std::size_t warnings = 0;
    for (std::size_t at = host.link.sent.find(kIdleWarning); at != std::string::npos;
         at = host.link.sent.find(kIdleWarning, at + 1))
      ++warnings;
    EXPECT_EQ(warnings, 2u);
  }
}

// What a terminal or client sends by itself is not the caller typing: a
// cursor-position report, a device-attributes reply or a NUL every 25 s
// leaves the idle caller to be sent back at the limit.
TEST_F(CallTimeTest, TerminalReportsAreNotActivity) {
  for (const std::string& report : {std::string("\x1b[24;80R"), std::string("\x1b[?1;2c"),
                                    std::string("\0", 1), std::string("\x1b[0n")}) {
    SCOPED_TRACE(report);
    FakeHost host;
    int16_t irq = 0;
    host.link.OpenPort(1, irq, 8, 0, 19200, 0, 0);
    host.link.hangUpWhenScriptEnds = false;
    Terminal idle{host.host};
    BuildColourSet(idle.colours);
    idle.callTime.idleLimitMs = kMinute;
    for (int64_t at = 25 * 1000; at < 10 * kMinute; at += 25 * 1000) host.link.ArriveAt(at, report);
    try {
      (void)ReadLine(idle);
      ADD_FAILURE() << "the wait ended with an answer";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.reason, "caller idle");
    }
    EXPECT_EQ(host.clock.MonotonicMs(), kMinute + 2000);  // the limit, then the pause
  }
}

// No limit adds a wake-up: a caller at rest wakes the door only at a
// warning or an end, and with both limits off not at all.
TEST_F(CallTimeTest, NoWakeUpsAtRestBeyondTheLimits) {
  fake.link.ArriveAt(50 * kMinute, "\r");
  EXPECT_EQ(Read(), "answer ");
  EXPECT_EQ(fake.clock.waitCount, 1);

  FakeHost limited;
  int16_t irq = 0;
  limited.link.OpenPort(1, irq, 8, 0, 19200, 0, 0);
  Terminal both{limited.host};
  BuildColourSet(both.colours);
  both.callTime.endMs = 60 * kMinute;
  both.callTime.idleLimitMs = 5 * kMinute;
  limited.link.ArriveAt(3 * kMinute, "\r");
  EXPECT_EQ(ReadLine(both), "");
  EXPECT_EQ(limited.clock.waitCount, 1);  // asleep from the start to the key
}

// The status line's time left, rounded up to whole minutes.
TEST_F(CallTimeTest, StatusLineShowsTheTimeLeft) {
  terminal.callTime.endMs = 45 * kMinute + 1;
  ShowStatusLine(terminal, "ANN CALLER", "10", "01/01/95");
  EXPECT_EQ(fake.console.Row(1).substr(36, 8), "Left:46 ");
  fake.clock.Advance(30 * kMinute);
  fake.link.QueueInput("\r");
  EXPECT_EQ(Read(), "answer ");
  EXPECT_EQ(fake.console.Row(1).substr(36, 8), "Left:15 ");  // as at the caller's Return

  Terminal unlimited{fake.host};
  ShowStatusLine(unlimited, "ANN CALLER", "10", "01/01/95");
  EXPECT_EQ(fake.console.Row(1).substr(36, 8), std::string(8, ' '));
}

// The mode and the time left stand apart; beside RIP's wider mode, more than
// two digits do not fit before the level and show as more than 99.
TEST_F(CallTimeTest, StatusLineKeepsABlankAfterTheMode) {
  const struct {
    bool rip;
    int64_t left;
    const char* shown;  // from column 32 to the level at column 45
  } cases[] = {{false, 60 * kMinute, "ANSI Left:60 "}, {false, 546 * kMinute, "ANSI Left:546"},
               {true, 60 * kMinute, "RIP'n Left:60"}, {true, 546 * kMinute, "RIP'n Left>99"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    terminal.ripMode = c.rip;
    terminal.callTime.endMs = fake.clock.MonotonicMs() + c.left;
    ShowStatusLine(terminal, "ANN CALLER", "10", "01/01/95");
    EXPECT_EQ(fake.console.Row(1).substr(31, 13), c.shown);
  }
}

// One rounding of the minutes left for every place that shows them.
TEST(MinutesLeft, APartOfAMinuteIsAMinute) {
  const std::pair<int64_t, int64_t> cases[] = {
      {-5000, 0}, {0, 0}, {1, 1}, {kMinute, 1}, {kMinute + 1, 2}, {119 * 1000, 2}};
  for (const auto& [ms, minutes] : cases) EXPECT_EQ(MinutesLeft(ms), minutes) << ms;
}

}  // namespace
}  // namespace verdax
