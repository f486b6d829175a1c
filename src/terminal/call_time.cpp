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
// The free stretch of the status line: after the mode ("ANSI" or "RIP'n"
// from column 32) and a blank, up to the level at column 45.
constexpr int kModeColumn = 32;
constexpr int kLevelColumn = 45;
constexpr int kTimeLeftAttribute = 30;  // yellow on blue, as the status line's values
constexpr int kEndPauseSeconds = 2;
constexpr int64_t kMinuteMs = 60 * 1000;

constexpr int kPlainAttribute = 7;
constexpr const char* kSaveCursor = "\x1b[s";
constexpr const char* kRestoreCursor = "\x1b[u";
constexpr const char* kEraseToLineEnd = "\x1b[K";

std::string Plural(int64_t n, const char* unit) {
  return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

// Row 24 from the notice's column to the end, on both screens. The caller's
// terminal keeps its own cursor meanwhile (saved and restored there): the
// local one can stand elsewhere, e.g. a row lower on the confirmation list,
// below the local status line.
void ClearNoticeRow(Terminal& terminal) {
  WriteScreenDirect(terminal.host, std::string(kScreenColumns - kNoticeColumn + 1, ' '),
                    kNoticeRow, kNoticeColumn, kPlainAttribute);
  if (!terminal.ripMode)
    SendToCaller(terminal, std::string(kSaveCursor) + "\x1b[" + std::to_string(kNoticeRow) + ";" +
                               std::to_string(kNoticeColumn) + "H" + kEraseToLineEnd +
                               kRestoreCursor);
  terminal.callTime.noticeShown = false;
  terminal.callTime.noticeAnswered = false;
}

// One line at row 24 of both screens, over whatever stood there before (a
// RIPscrip caller gets it as a line of text in the scene's text window); the
// cursors then go back where they were, so the caller's answer goes on being
// echoed in its place.
void ShowNotice(Terminal& terminal, std::string_view text) {
  ScreenBuffer& screen = terminal.host.console.Screen();
  const int row = screen.CursorRow();
  const int column = screen.CursorColumn();
  const uint8_t attribute = screen.Attribute();
  WriteScreenDirect(terminal.host, std::string(kScreenColumns - kNoticeColumn + 1, ' '),
                    kNoticeRow, kNoticeColumn, kPlainAttribute);
  SetLocalColour(terminal, kPcYellow, 0);
  screen.Locate(kNoticeRow, kNoticeColumn);
  screen.Print(text);
  const ColourSet& colours = terminal.colours;
  if (terminal.ripMode) {
    SendToCaller(terminal, colours.lineEnd + std::string(text) + kEraseToLineEnd + colours.lineEnd);
  } else {
    SendToCaller(terminal, std::string(kSaveCursor) + "\x1b[" + std::to_string(kNoticeRow) + ";" +
                               std::to_string(kNoticeColumn) + "H" +
                               colours.colourBrightYellowOnBlack + std::string(text) +
                               kEraseToLineEnd + kRestoreCursor +
                               colours.colourBrightWhiteOnBlack);
  }
  screen.SetAttribute(attribute);
  screen.Locate(row, column);
  terminal.callTime.noticeShown = true;
  terminal.callTime.noticeAnswered = false;
}

[[noreturn]] void Leave(Terminal& terminal, std::string_view text, std::string_view reason) {
  ShowNotice(terminal, text);
  Pause(terminal.host, kEndPauseSeconds);
  if (terminal.callTime.leave) terminal.callTime.leave(reason);
  EndProgram(std::string(reason));
}

}  // namespace

int64_t MinutesLeft(int64_t msLeft) {
  return (std::max<int64_t>(msLeft, 0) + kMinuteMs - 1) / kMinuteMs;
}

std::string TimeLeftText(const CallTime& time, int64_t nowMs) {
  if (time.endMs < 0) return {};
  return "Left:" + std::to_string(std::min<int64_t>(MinutesLeft(time.endMs - nowMs), 999));
}

void ShowTimeLeft(Terminal& terminal) {
  Host& host = terminal.host;
  if (host.console.Screen().WindowTop() != 2) return;  // no status line drawn
  std::string text = TimeLeftText(terminal.callTime, host.clock.MonotonicMs());
  if (text.empty()) return;
  const int column = kModeColumn + static_cast<int>(terminal.ripMode ? 5 : 4) + 1;
  const auto width = static_cast<std::size_t>(kLevelColumn - column);
  // Beside the wider mode only two digits fit: more is shown as more than 99.
  if (text.size() > width) text = "Left>" + std::string(width - 5, '9');
  text.resize(width, ' ');
  WriteScreenDirect(host, text, 1, column, kTimeLeftAttribute);
}

InputWatch::InputWatch(Terminal& terminal)
    : terminal_(terminal), lastActivityMs_(terminal.host.clock.MonotonicMs()) {
  if (terminal_.callTime.noticeShown && terminal_.callTime.noticeAnswered)
    ClearNoticeRow(terminal_);
  ShowTimeLeft(terminal_);
}

void InputWatch::Answered() {
  if (terminal_.callTime.noticeShown) terminal_.callTime.noticeAnswered = true;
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
      ShowNotice(terminal_, " Your time is nearly up: " + Plural(MinutesLeft(left), "minute") +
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
      Leave(terminal_, " No input for " + Plural(MinutesLeft(time.idleLimitMs), "minute") +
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
