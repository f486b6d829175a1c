// The RIPscrip query at the start of a call, and the refusal of callers
// whose terminal has neither ANSI nor RIP.
#include "session/detection.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "terminal/input.h"
#include "terminal/program_end.h"
#include "terminal/timing.h"

namespace verdax {

namespace {

constexpr const char kResetAndClear[] = "\x1b[00;37;40m\x0c";
constexpr const char kRipOff[] = "\x1b[1!\n\r";
constexpr const char kTesting[] = " ....testing for RIP compatibility....\n\r";
constexpr const char kRipQuery[] = "\x1b[!\n\r";
constexpr const char kRipOn[] = "\x1b[2!\n\r";
constexpr int64_t kWindowMs = RIP_REPLY_WINDOW_SECONDS * 1000;

// Milliseconds until the rounded seconds reading reaches deadline (at least 1).
int64_t MsUntilReading(Clock& clock, int32_t deadline) {
  const LocalTime now = clock.Now();
  const double exact = now.hour * 3600.0 + now.minute * 60.0 + now.second + now.fraction;
  const double ms = std::ceil((deadline - 0.5 - exact) * 1000.0);
  return std::max<int64_t>(1, static_cast<int64_t>(ms));
}

constexpr const char* kRefusalTexts[] = {
    "  Verdax Does Not support ASCII interface.\n\r",
    "  Try calling with ANSI turned on, or even better yet,\n\r",
    "  download RIPTERM  AND RIP graphcic interface with\n\r",
    "  full mouse and active menu support!!!\n\r\n\r",
    "              ... hit Return ...",
};
constexpr int kEmptyLinesAfter[] = {1, 1, 1, 2, 0};

}  // namespace

void DetectRipTerminal(DoorSession& session) {
  SerialLink& link = session.host.link;
  Clock& clock = session.host.clock;
  link.SendText(kResetAndClear);
  link.SendText(kRipOff);
  link.SendText(kTesting);
  link.SendText(kRipQuery);

  // The window is measured on rounded seconds since midnight; the monotonic
  // bound ends it also when the reading falls back to 0 at midnight.
  const int32_t deadline = RoundedSecondsSinceMidnight(clock) + RIP_REPLY_WINDOW_SECONDS;
  const int64_t startMs = clock.MonotonicMs();
  std::string reply;
  for (;;) {
    const int32_t reading = RoundedSecondsSinceMidnight(clock);
    if (link.DataWaiting() != 0) reply.push_back(static_cast<char>(link.ReadByte()));
    if (reply.find("RIP") != std::string::npos) break;
    const int64_t leftMs = kWindowMs - (clock.MonotonicMs() - startMs);
    if (reading >= deadline || leftMs <= 0) return;
    if (link.DataWaiting() == 0) {
      // A link whose carrier is gone wakes every wait at once and brings
      // nothing more: sleep the window out instead of spinning through it.
      const unsigned sources = link.CarrierLost() != 0 ? kWaitNothing : kWaitLink;
      clock.WaitFor(sources, std::min(leftMs, MsUntilReading(clock, deadline)));
    }
  }

  session.caller.graphicsMode = "RIP";
  BuildColourSet(session.terminal.colours);
  link.SendText(kRipOn);
  ShowStatusLine(session.terminal, session.caller.fullName, session.caller.securityLevelText,
                 session.caller.lastOnDate);
}

void RefuseAsciiCaller(DoorSession& session) {
  Terminal& terminal = session.terminal;
  for (int i = 0; i < 3; ++i) PrintLocalLine(terminal, "");
  for (std::size_t i = 0; i < std::size(kRefusalTexts); ++i) {
    const bool last = i + 1 == std::size(kRefusalTexts);
    if (last)
      PrintLocal(terminal, kRefusalTexts[i]);  // the prompt for the answer
    else
      PrintLocalLine(terminal, kRefusalTexts[i]);
    session.host.link.SendText(kRefusalTexts[i]);
    for (int n = 0; n < kEmptyLinesAfter[i]; ++n) PrintLocalLine(terminal, "");
  }
  (void)ReadLine(terminal);
  session.host.link.ClosePort();
  EndProgram("caller without graphics");
}

}  // namespace verdax
