// The time limits of a call at the input waits: warnings on both screens,
// the time left on the status line, and the end when a limit is reached.
#include "terminal/call_time.h"

#include <algorithm>

#include "terminal/keyboard_lamps.h"
#include "terminal/output.h"
#include "terminal/program_end.h"
#include "terminal/timing.h"

namespace verdax {

namespace {

constexpr int kNoticeRow = 24;  // below the selection screen's frame on both screens
constexpr int kNoticeColumn = 3;
constexpr int kTimeLeftColumn = 37;  // the free stretch of the status line
constexpr int kTimeLeftWidth = 8;    // "Left:999"
constexpr int kTimeLeftAttribute = 30;  // yellow on blue, as the status line's values
constexpr int kEndPauseSeconds = 2;
constexpr int64_t kMinuteMs = 60 * 1000;

int64_t MinutesUp(int64_t ms) { return (std::max<int64_t>(ms, 0) + kMinuteMs - 1) / kMinuteMs; }

std::string Plural(int64_t n, const char* unit) {
  return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

// One line at row 24 of both screens (a RIPscrip caller gets it as a line of
// text in the scene's text window); the cursor then goes back where it was,
// so the caller's answer goes on being echoed in its place.
void ShowNotice(Terminal& terminal, std::string_view text) {
  ScreenBuffer& screen = terminal.host.console.Screen();
  const int row = screen.CursorRow();
  const int column = screen.CursorColumn();
  const uint8_t attribute = screen.Attribute();
  SetLocalColour(terminal, kPcYellow, 0);
  SendAt(terminal, text, kNoticeRow, kNoticeColumn, terminal.colours.colourBrightYellowOnBlack);
  if (terminal.ripMode)
    terminal.host.link.SendText(terminal.colours.lineEnd + std::string(text) +
                                terminal.colours.lineEnd);
  screen.SetAttribute(attribute);
  SendAt(terminal, "", row, column, terminal.colours.colourBrightWhiteOnBlack);
}

[[noreturn]] void Leave(Terminal& terminal, std::string_view text, std::string_view reason) {
  ShowNotice(terminal, text);
  Pause(terminal.host, kEndPauseSeconds);
  if (terminal.callTime.leave) terminal.callTime.leave(reason);
  EndProgram(std::string(reason));
}

}  // namespace

std::string TimeLeftText(const CallTime& time, int64_t nowMs) {
  if (time.endMs < 0) return {};
  return "Left:" + std::to_string(std::min<int64_t>(MinutesUp(time.endMs - nowMs), 999));
}

void ShowTimeLeft(Terminal& terminal) {
  Host& host = terminal.host;
  if (host.console.Screen().WindowTop() != 2) return;  // no status line drawn
  std::string text = TimeLeftText(terminal.callTime, host.clock.MonotonicMs());
  if (text.empty()) return;
  text.resize(kTimeLeftWidth, ' ');
  WriteScreenDirect(host, text, 1, kTimeLeftColumn, kTimeLeftAttribute);
}

InputWatch::InputWatch(Terminal& terminal)
    : terminal_(terminal), lastActivityMs_(terminal.host.clock.MonotonicMs()) {
  ShowTimeLeft(terminal_);
}

void InputWatch::Activity() {
  lastActivityMs_ = terminal_.host.clock.MonotonicMs();
  idleWarned_ = false;
  ShowTimeLeft(terminal_);
}

int64_t InputWatch::Check() {
  CallTime& time = terminal_.callTime;
  const int64_t now = terminal_.host.clock.MonotonicMs();
  int64_t next = -1;
  const auto soonest = [&next](int64_t ms) { next = next < 0 ? ms : std::min(next, ms); };

  if (time.endMs >= 0) {
    const int64_t left = time.endMs - now;
    if (left <= 0) Leave(terminal_, " Your time is up - Returning to BBS.", "time limit reached");
    if (!time.endWarned && left <= kTimeWarningMs) {
      time.endWarned = true;
      ShowNotice(terminal_, " Your time is nearly up: " + Plural(MinutesUp(left), "minute") +
                                " left in this call.");
      ShowTimeLeft(terminal_);
    }
    soonest(time.endWarned ? left : left - kTimeWarningMs);
  }
  if (time.idleLimitMs > 0) {
    const int64_t idle = now - lastActivityMs_;
    const int64_t warnAt =
        std::max(time.idleLimitMs - kIdleWarningMs, time.idleLimitMs / 2);
    if (idle >= time.idleLimitMs)
      Leave(terminal_, " No input for " + Plural(MinutesUp(time.idleLimitMs), "minute") +
                           " - Returning to BBS.",
            "caller idle");
    if (!idleWarned_ && idle >= warnAt) {
      idleWarned_ = true;
      const int64_t seconds = (time.idleLimitMs - idle + 999) / 1000;
      ShowNotice(terminal_, " Still there? Press a key within " + Plural(seconds, "second") +
                                ", or you go back to the BBS.");
    }
    soonest((idleWarned_ ? time.idleLimitMs : warnAt) - idle);
  }
  return next < 0 ? -1 : std::max<int64_t>(next, 1);
}

}  // namespace verdax
