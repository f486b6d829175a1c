// Output to the caller and the local screen: positioned texts, lines, the
// clear of both screens and the local status line.
#include <charconv>
#include <string>

#include "terminal/output.h"
#include "system/system_services.h"
#include "terminal/keyboard_lamps.h"

namespace verdax {

namespace {

// A text attribute is the background times 16 plus the foreground, so 31 is 1 * 16 + 15 and the
// three values here share background 1.
constexpr int kStatusAttribute = 31;  // bright white on blue
constexpr int kValueAttribute = 30;   // yellow on blue
constexpr int kModeAttribute = 27;    // bright cyan on blue

// Builds ESC [ row ; column H, so row 5 and column 12 append "\x1b[5;12H". std::to_chars writes no
// terminator, which is why the end pointer is carried along; the limits leave room for the longest
// int in both places.
void AppendCursorPosition(std::string& out, int row, int column) {
  char sequence[32] = "\x1b[";
  char* end = std::to_chars(sequence + 2, sequence + 15, row).ptr;
  *end++ = ';';
  end = std::to_chars(end, sequence + 30, column).ptr;
  *end++ = 'H';
  out.append(sequence, end);
}

// A piece for the caller goes straight into the open batch's bytes, or into
// a string of its own that Deliver then sends at once.
std::string& PieceFor(Terminal& terminal, std::string& own) {
  return terminal.batchDepth > 0 ? terminal.gathered : own;
}

void Deliver(Terminal& terminal, const std::string& piece, const std::string& own) {
  if (&piece == &own) SendNow(terminal, own);
}

ScreenBuffer& LocalScreen(Terminal& terminal) { return terminal.host.console.Screen(); }

// Line ends this soon after an answer (or after the line end before them)
// came with it: sooner than anyone answers a screen they have just been shown.
constexpr int64_t kLineEndBurstMs = 40;
constexpr int64_t kLineEndWaitLimitMs = 4 * kLineEndBurstMs;
constexpr std::size_t kBurstReadLimit = 256;

}  // namespace

OutputBatch::OutputBatch(Terminal& terminal) : terminal_(terminal) { ++terminal_.batchDepth; }

OutputBatch::~OutputBatch() {
  // The count drops before the test, so closing an inner batch leaves it above zero and the bytes
  // wait for the outer one.
  if (--terminal_.batchDepth == 0) FlushOutput(terminal_);
}

void SendToCaller(Terminal& terminal, std::string_view bytes) {
  if (terminal.batchDepth > 0) {
    terminal.gathered.append(bytes);
  } else {
    SendNow(terminal, bytes);
  }
}

void SendNow(Terminal& terminal, std::string_view bytes) {
  terminal.host.link.SendText(bytes);
  // After the write, not before: a key read now was typed before the caller
  // could see any of the screen.
  if (terminal.discardPending && !bytes.empty()) DiscardTypedAhead(terminal);
}

void FlushOutput(Terminal& terminal) {
  size_t sent = 0;
  for (const Terminal::PacingPause& pause : terminal.pauses) {
    if (pause.at > sent) {
      SendNow(terminal, std::string_view(terminal.gathered).substr(sent, pause.at - sent));
      sent = pause.at;
    }
    terminal.host.clock.WaitFor(kWaitNothing, pause.ms);
  }
  terminal.pauses.clear();
  if (sent < terminal.gathered.size()) {
    SendNow(terminal, std::string_view(terminal.gathered).substr(sent));
  }
  terminal.gathered.clear();
}

void PaceOutput(Terminal& terminal, int64_t ms) {
  if (terminal.batchDepth > 0) {
    terminal.pauses.push_back({terminal.gathered.size(), ms});
  } else {
    terminal.host.clock.WaitFor(kWaitNothing, ms);
  }
}

// In RIP mode the caller gets nothing from this call and just the local screen is drawn. The
// colour string goes to the caller alone; the local text takes whatever colour SetLocalColour last
// set. Local drawing happens at once, even while the caller's bytes are held in a batch.
void SendAt(Terminal& terminal, std::string_view text, int row, int column,
            std::string_view colour) {
  ScreenBuffer& screen = LocalScreen(terminal);
  screen.Locate(row, column);
  if (!terminal.ripMode) {
    std::string own;
    std::string& piece = PieceFor(terminal, own);
    AppendCursorPosition(piece, row, column);
    piece.append(colour);
    piece.append(text);
    Deliver(terminal, piece, own);
  }
  screen.Print(text);
}

void SendTrimmedAt(Terminal& terminal, std::string_view text, int row, int column,
                   std::string_view colour) {
  SendAt(terminal, TrimmedView(text), row, column, colour);
}

void SendLineAt(Terminal& terminal, std::string_view text, int row, int column,
                std::string_view colour) {
  ScreenBuffer& screen = LocalScreen(terminal);
  // A zero in either place means no position: row 5 with column 0 prints where the cursor already
  // stands, on both sides.
  const bool positioned = row != 0 && column != 0;
  if (positioned) screen.Locate(row, column);
  if (!terminal.ripMode) {
    std::string own;
    std::string& piece = PieceFor(terminal, own);
    if (positioned) {
      AppendCursorPosition(piece, row, column);
      piece.append(colour);
      piece.append(text);
    } else {
      // No position: the colour follows the text and applies from the next output on.
      piece.append(text);
      piece.append(colour);
    }
    piece.append(terminal.colours.lineEnd);
    Deliver(terminal, piece, own);
  }
  screen.Print(text);
  screen.NewLine();
}

// The colour comes after the text, so it colours the caller's next output and not this line.
void SendLine(Terminal& terminal, std::string_view text, std::string_view colour) {
  std::string composed(text);
  composed.append(colour);
  composed.append(terminal.colours.lineEnd);
  SendToCaller(terminal, composed);  // also in RIP mode
  ScreenBuffer& screen = LocalScreen(terminal);
  screen.Print(text);
  screen.NewLine();
}

void StartScreen(Terminal& terminal) { terminal.discardPending = true; }

void DiscardTypedAhead(Terminal& terminal) {
  terminal.discardPending = false;
  terminal.typedAhead.clear();
  SerialLink& link = terminal.host.link;
  Clock& clock = terminal.host.clock;
  link.Service();  // the line read afresh: an earlier empty look says nothing of now
  std::string stale;
  while (stale.size() < kBurstReadLimit && link.DataWaiting() != 0)
    stale.push_back(static_cast<char>(link.ReadByte()));
  link.FlushInput();
  // Stale line ends alone go on the answer before; any other key parts them.
  if (stale.find_first_not_of("\r\n") != std::string::npos) {
    terminal.answerJustEnded = false;
  } else if (!stale.empty()) {
    terminal.answerEndedMs = clock.MonotonicMs();
  }
  // A screen that follows its answer at once can go out before the rest of
  // that answer's keys arrive (a button's second CR, the LF of CR LF, 0.1 to
  // a few ms behind): line ends that come that soon are waited out here, so
  // they do not answer this screen. Bounded, so a line that never stops
  // sending them cannot hold the screen.
  const int64_t startMs = clock.MonotonicMs();
  while (terminal.answerJustEnded) {
    const int64_t nowMs = clock.MonotonicMs();
    const int64_t left = terminal.answerEndedMs + kLineEndBurstMs - nowMs;
    if (left <= 0 || nowMs - startMs >= kLineEndWaitLimitMs) break;
    clock.WaitFor(kWaitNothing, left);
    std::string arrived;
    while (arrived.size() < kBurstReadLimit && link.DataWaiting() != 0)
      arrived.push_back(static_cast<char>(link.ReadByte()));
    const std::size_t keys = arrived.find_first_not_of("\r\n");
    if (keys != std::string::npos) {
      terminal.typedAhead = arrived.substr(keys);  // keys typed for this screen
      break;
    }
    if (!arrived.empty()) terminal.answerEndedMs = clock.MonotonicMs();
  }
  // From here a line end is this screen's answer, however soon it comes.
  terminal.answerJustEnded = false;
}

void ClearBothScreens(Terminal& terminal, int16_t background) {
  terminal.callTime.noticeShown = false;  // the row of a warning is cleared with the rest
  SendToCaller(terminal, background == 1 ? "\x1b[44m\x1b[2J" : "\x1b[40m\x1b[2J");
  ScreenBuffer& screen = LocalScreen(terminal);
  screen.SetColour(7, 0);
  screen.ClearWindow();
}

void ShowStatusLine(Terminal& terminal, std::string_view fullName,
                    std::string_view securityLevelText, std::string_view lastOnDate) {
  ScreenBuffer& screen = LocalScreen(terminal);
  screen.SetWindow(1, kScreenRows);
  screen.ClearScreen();
  Host& host = terminal.host;
  WriteScreenDirect(host, std::string(kScreenColumns, ' '), 1, 1, kStatusAttribute);
  WriteScreenDirect(host,
                    "User:" + std::string(39, ' ') + "Sec:" + std::string(15, ' ') + "Last On:", 1,
                    1, kStatusAttribute);
  WriteScreenDirect(host, fullName, 1, 6, kValueAttribute);
  WriteScreenDirect(host, securityLevelText, 1, 45, kValueAttribute);
  WriteScreenDirect(host, lastOnDate, 1, 70, kValueAttribute);
  WriteScreenDirect(host, terminal.ripMode ? "RIP'n" : "ANSI", 1, 32, kModeAttribute);
  // The window was opened to the full screen for the clear; it now shrinks to rows 2 to 24, which
  // leaves the status line in row 1 outside it.
  screen.SetWindow(2, 24);
  ShowTimeLeft(terminal);
}

void SetLocalColour(Terminal& terminal, int foreground, int background) {
  LocalScreen(terminal).SetColour(foreground, background);
}

void PrintLocal(Terminal& terminal, std::string_view text) { LocalScreen(terminal).Print(text); }

void PrintLocalLine(Terminal& terminal, std::string_view text) {
  ScreenBuffer& screen = LocalScreen(terminal);
  screen.Print(text);
  screen.NewLine();
}

}  // namespace verdax
