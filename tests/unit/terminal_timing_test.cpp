/*
 * Runs tick counts, waits, pauses, tunes and clock texts on a virtual clock, so that lengths are
 * compared to the exact millisecond without real waiting. Keys, caller input and a carrier loss
 * are scheduled on the fake host beforehand, and the call under test meets them as it advances the
 * clock. Two things are then read back: how far time moved, and what is left behind, such as a
 * queued key, the tones or the wait count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "terminal/timing.h"
#include "test_support.h"

namespace verdax {
namespace {

class TimingTest : public ::testing::Test {
 protected:
  testing::FakeHost fake;
  // Refers into fake, so it has to be declared after it.
  VirtualClock& clock = fake.clock;
};

TEST_F(TimingTest, TicksFollowTheMonotonicClock) {
  EXPECT_EQ(TickCount(clock), 0);
  // A tick lasts 1000 / 18.2065 = 54.93 ms: 54 ms is still tick 0 and 55 ms is tick 1. At 1000 ms
  // the count is 18.2 cut to 18, at 10000 ms 182.07 cut to 182.
  clock.Advance(54);
  EXPECT_EQ(TickCount(clock), 0);
  clock.Advance(1);
  EXPECT_EQ(TickCount(clock), 1);
  clock.Advance(1000 - 55);
  EXPECT_EQ(TickCount(clock), 18);
  clock.Advance(9000);
  EXPECT_EQ(TickCount(clock), 182);  // 10 s
}

TEST_F(TimingTest, WaitTicksSleepsTillTheCountChangedNTimes) {
  clock.Advance(30);  // the first tick is partial
  WaitTicks(clock, 3);
  EXPECT_EQ(TickCount(clock), 3);
  EXPECT_EQ(clock.MonotonicMs(), 165);  // 3 / 18.2065 s, rounded up to the ms
  EXPECT_GT(clock.waitCount, 0);
}

TEST_F(TimingTest, WaitTicksOfZeroOrLessReturnsAtOnce) {
  WaitTicks(clock, 0);
  WaitTicks(clock, -5);
  EXPECT_EQ(clock.MonotonicMs(), 0);
  EXPECT_EQ(clock.waitCount, 0);
}

TEST_F(TimingTest, WaitTicksOutlastsInputArrivingMeanwhile) {
  // The key arrives in the middle of the wait, so a wait that ends on input must be resumed until
  // the count is reached.
  fake.console.KeyAt(20, "x");
  WaitTicks(clock, 2);
  EXPECT_EQ(TickCount(clock), 2);
}

TEST_F(TimingTest, PauseRunsItsFullLength) {
  Pause(fake.host, 5);
  EXPECT_EQ(clock.MonotonicMs(), 5000);
}

TEST_F(TimingTest, PauseEndsEarlyOnALocalKeyWhichStaysQueued) {
  fake.console.KeyAt(1200, "q");
  Pause(fake.host, 4);
  EXPECT_EQ(clock.MonotonicMs(), 1200);
  ASSERT_TRUE(fake.console.KeyWaiting());
  EXPECT_EQ(fake.console.ReadKey(), "q");
}

TEST_F(TimingTest, PauseIgnoresTheCaller) {
  fake.link.open = true;
  fake.link.ArriveAt(100, "x");
  // Input on the link must not end the pause; just a key on the local console does.
  Pause(fake.host, 2);
  EXPECT_EQ(clock.MonotonicMs(), 2000);
}

// A caller who is gone needs no pause: from the carrier loss on, pauses, tick
// waits and tunes take no time and do not spin.
TEST_F(TimingTest, WaitsEndWhenTheCarrierGoes) {
  fake.link.open = true;
  fake.link.hangUpAtMs = 700;
  Pause(fake.host, 4);
  EXPECT_EQ(clock.MonotonicMs(), 700);
  const int waits = clock.waitCount;
  WaitTicks(clock, 50);
  Pause(fake.host, 4);
  PlayTune(fake.host, 7);
  clock.WaitFor(kWaitNothing, 5000);
  EXPECT_EQ(clock.MonotonicMs(), 700);
  // Four calls after the loss add at most one counted wait, so none of them loops on a clock that
  // has stopped moving.
  EXPECT_LE(clock.waitCount, waits + 1);
}

TEST_F(TimingTest, PauseWithAKeyAlreadyWaitingReturnsAtOnce) {
  fake.console.pendingKeys.push_back("k");
  Pause(fake.host, 5);
  EXPECT_EQ(clock.MonotonicMs(), 0);
}

struct TuneCase {
  int n;
  std::vector<int> tones;
  int64_t ticks;  // after the first tick boundary
};

TEST_F(TimingTest, PlayTuneTable) {
  const TuneCase cases[] = {
      {1, {100}, 5},
      {5, {1600}, 5},
      {6, {659, 523, 659, 523}, 4},
      {7, {300, 350, 400, 450, 500, 550, 600, 650, 700, 750}, 10},
      {9, {200, 400, 800, 1600, 3200, 6400}, 6},
      {10, {220, 330, 440, 660, 880, 1319, 1760}, 7},
      {0, {}, 0},
      {11, {}, 0},
      {-1, {}, 0},
  };
  for (const TuneCase& c : cases) {
    fake.console.tones.clear();
    // The clock runs on from case to case, so lengths are differences. Tune 7 takes 1 tick to
    // reach a boundary and 10 for its tones, 11 in all; an unknown number plays nothing but still
    // takes the 1.
    int64_t start = TickCount(clock);
    PlayTune(fake.host, c.n);
    EXPECT_EQ(fake.console.tones, c.tones) << "tune " << c.n;
    EXPECT_EQ(TickCount(clock) - start, 1 + c.ticks) << "tune " << c.n;
  }
}

TEST_F(TimingTest, ClockTexts) {
  clock.SetDate(1999, 12, 31);
  // The extra 0.6 s separates cutting from rounding: 23:59:58.6 is second 86398 when cut and 86399
  // when rounded. Adding 1500 ms gives 00:00:00.1 on the next day, which rolls day, month and year
  // together.
  clock.SetTimeOfDay(23, 59, 58, 0.6);
  EXPECT_EQ(TimeOfDayText(clock), "23:59:58");
  EXPECT_EQ(DateText(clock), "12-31-1999");
  EXPECT_EQ(SecondsSinceMidnight(clock), 86398);
  EXPECT_EQ(RoundedSecondsSinceMidnight(clock), 86399);
  clock.Advance(1500);
  EXPECT_EQ(TimeOfDayText(clock), "00:00:00");
  EXPECT_EQ(DateText(clock), "01-01-2000");
  EXPECT_EQ(SecondsSinceMidnight(clock), 0);
}

TEST_F(TimingTest, RoundedSecondsRoundHalfToEven) {
  // 2.5 goes down to 2 and 3.5 up to 4, both to the even second. 01:02:03.2 is 3600 + 120 + 3 =
  // 3723.
  clock.SetTimeOfDay(0, 0, 2, 0.5);
  EXPECT_EQ(RoundedSecondsSinceMidnight(clock), 2);
  clock.SetTimeOfDay(0, 0, 3, 0.5);
  EXPECT_EQ(RoundedSecondsSinceMidnight(clock), 4);
  clock.SetTimeOfDay(1, 2, 3, 0.2);
  EXPECT_EQ(RoundedSecondsSinceMidnight(clock), 3723);
}

}  // namespace
}  // namespace verdax
