/*
 * Turns the host clock into time and date texts, a tick count, waits and tunes. The time and date
 * readings come from Now, while ticks, waits and pauses run on MonotonicMs. WaitTicks and Pause
 * fix their end first and read the clock again after each WaitFor, so a wait that returns early
 * only costs another pass. PlayTune gets its note lengths from WaitTicks.
 */
#include "terminal/timing.h"

#include <array>
#include <cstdio>
#include <vector>

#include "system/system_services.h"

namespace verdax {

namespace {

struct Note {
  int hz;
  int ticks;
};

// The door's ten tunes, by number 1..10.
const std::array<std::vector<Note>, 10> kTunes = {{
    {{100, 5}},
    {{200, 5}},
    {{400, 5}},
    {{800, 5}},
    {{1600, 5}},
    {{659, 1}, {523, 1}, {659, 1}, {523, 1}},
    {{300, 1}, {350, 1}, {400, 1}, {450, 1}, {500, 1}, {550, 1}, {600, 1}, {650, 1}, {700, 1},
     {750, 1}},
    {{1000, 1}, {1100, 1}, {1200, 1}, {1300, 1}, {1400, 1}, {1500, 1}, {1600, 1}, {1700, 1}},
    {{200, 1}, {400, 1}, {800, 1}, {1600, 1}, {3200, 1}, {6400, 1}},
    {{220, 1}, {330, 1}, {440, 1}, {660, 1}, {880, 1}, {1319, 1}, {1760, 1}},
}};

// 18.2065 ticks a second, as integers: ticks = ms * 182065 / 10000000.
constexpr int64_t kTickNumerator = 182065;
constexpr int64_t kTickDenominator = 10000000;

int64_t TicksAt(int64_t ms) { return ms * kTickNumerator / kTickDenominator; }

// First millisecond at which the tick count reaches tick.
int64_t MsOfTick(int64_t tick) {
  // Rounds up, so that TicksAt of the result is the tick asked for: tick 1 gives 55 ms, as 54 ms
  // still counts 0 ticks.
  return (tick * kTickDenominator + kTickNumerator - 1) / kTickNumerator;
}

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

}  // namespace

int32_t SecondsSinceMidnight(Clock& clock) {
  // One reading serves all three parts, so they belong to the same moment.
  std::string text = TimeOfDayText(clock);
  return 3600 * ReadInt32(text.substr(0, 2)) + 60 * ReadInt32(text.substr(3, 2)) +
         ReadInt32(text.substr(6, 2));
}

int32_t RoundedSecondsSinceMidnight(Clock& clock) {
  LocalTime now = clock.Now();
  double seconds = 3600.0 * now.hour + 60.0 * now.minute + now.second + now.fraction;
  // The last half second of a day rounds up to 86400, one past the highest whole second.
  return RoundToInt32(seconds);
}

std::string TimeOfDayText(Clock& clock) {
  LocalTime now = clock.Now();
  return TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
}

std::string DateText(Clock& clock) {
  LocalTime now = clock.Now();
  char year[8];
  std::snprintf(year, sizeof year, "%04d", now.year % 10000);
  return TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" + year;
}

int64_t TickCount(Clock& clock) { return TicksAt(clock.MonotonicMs()); }

void WaitTicks(Clock& clock, int n) {
  if (n <= 0) return;
  // The current tick is already partly over, so the first of the n is usually short.
  const int64_t target = TickCount(clock) + n;
  for (;;) {
    int64_t now = clock.MonotonicMs();
    if (TicksAt(now) >= target || clock.CarrierGone()) return;
    // At 100 ms the count is 1 and tick 2 starts at 110 ms, so this sleeps 10 ms.
    int64_t untilNextTick = MsOfTick(TicksAt(now) + 1) - now;
    clock.WaitFor(kWaitNothing, untilNextTick > 0 ? untilNextTick : 1);
  }
}

void Pause(Host& host, int seconds) {
  if (seconds <= 0) return;
  const int64_t end = host.clock.MonotonicMs() + static_cast<int64_t>(seconds) * 1000;
  for (;;) {
    if (host.console.KeyWaiting() || host.clock.CarrierGone()) return;
    int64_t remaining = end - host.clock.MonotonicMs();
    if (remaining <= 0) return;
    host.clock.WaitFor(kWaitKeyboard, remaining);
  }
}

void PlayTune(Host& host, int n) {
  WaitTicks(host.clock, 1);  // the first note starts on a tick boundary
  if (n < 1 || n > static_cast<int>(kTunes.size())) return;
  // Once the carrier is gone each wait returns at once, and the loop still runs on to NoSound.
  for (const Note& note : kTunes[static_cast<size_t>(n - 1)]) {
    host.console.Sound(note.hz);
    WaitTicks(host.clock, note.ticks);
  }
  host.console.NoSound();
}

}  // namespace verdax
