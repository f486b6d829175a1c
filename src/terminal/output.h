// terminal/: output and colour set, input and carrier watch, display files, the scrambler,
// the call's time and the caller's character set, on the platform's interfaces.
// Output towards the caller and the local screen, and the colour set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "terminal/call_time.h"

namespace verdax {

// Thirty ANSI colour strings, empty until BuildColourSet fills them.
struct ColourSet {
  std::string colourRedOnBlack, colourBrightRedOnBlack, colourBrightYellowOnBlack,
      colourBrightWhiteOnBlack, colourGreenOnBlack, colourBrightGreenOnBlack, colourCyanOnBlack,
      colourBrightCyanOnBlack, colourBrightMagentaOnBlack, colourMagentaOnBlack,
      colourWhiteOnBlack, colourBrightBlackOnBlack, colourBrightBlueOnBlack, colourBlueOnBlack,
      colourBrightYellowOnBlue, colourBrightWhiteOnBlue, colourBlackOnBlack, colourCyanOnBlue,
      colourBrightYellowOnRed, colourBrightWhiteOnRed, colourCyanOnRed, colourBlueOnWhite,
      colourBlackOnWhite, colourRedOnWhite, colourBrightYellowOnMagenta,
      colourBrightWhiteOnMagenta, colourBrightWhiteOnGreen, colourBrightYellowOnGreen,
      colourBrightWhiteOnCyan, colourBlinkingBrightYellowOnBlue;
  std::string lineEnd;  // LF then CR
  std::string esc, lf, cr;
};

void BuildColourSet(ColourSet& colours);

// The caller's side and the local side of the output, with the flags that
// decide what reaches the caller.
struct Terminal {
  explicit Terminal(Host& h) : host(h) {}
  Host& host;
  ColourSet colours;
  bool ripMode = false;
  // Caller bytes gathered while an OutputBatch is open, for one send.
  std::string gathered;
  int batchDepth = 0;
  // Pacing pauses among the gathered bytes: where each falls, and how long.
  struct PacingPause {
    size_t at;
    int64_t ms;
  };
  std::vector<PacingPause> pauses;
  CallTime callTime;
  // Caller bytes read and not yet taken as an answer (keys typed ahead):
  // the next ReadLine's, unless a screen that asks to be read starts first.
  std::string typedAhead;
  // A screen that takes only later keys has started and none of its bytes
  // has gone to the caller yet: the first that go discard what came before.
  bool discardPending = false;
  // The last answer is complete: CR and LF straight after it, with no other
  // key between, are still part of it (a RIP button's CR CR, CR LF, a hot key
  // and Enter), not the next prompt's answer, unless a screen that takes only
  // later keys has started since.
  bool answerJustEnded = false;
  int64_t answerEndedMs = 0;  // when it ended, or a line end joined it last
};

// Every caller byte the output functions below send while it lives is
// gathered and goes out in one link send when FlushOutput is called or the
// outermost batch ends: a screen drawn from many small positioned pieces is
// then one write (and one carrier look) per pacing pause, not one per piece.
// Only the functions of this header gather: code that sends on the link
// itself must not run while a batch is open, or its bytes would overtake.
class OutputBatch {
 public:
  explicit OutputBatch(Terminal& terminal);
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;

 private:
  Terminal& terminal_;
};

// Caller bytes: gathered inside a batch, else sent at once.
void SendToCaller(Terminal& terminal, std::string_view bytes);
// Caller bytes onto the link at once, never gathered (for code that paces
// or sends outside the output functions).
void SendNow(Terminal& terminal, std::string_view bytes);
// Sends what a batch has gathered so far, with its pacing pauses.
void FlushOutput(Terminal& terminal);
// A pacing pause after the bytes sent so far. Inside a batch it is kept with
// the gathered bytes and taken when they go out: the drawing runs in one go,
// and each pause then wakes the door for nothing but its next write.
void PaceOutput(Terminal& terminal, int64_t ms);

void SendAt(Terminal& terminal, std::string_view text, int row, int column, std::string_view colour);
void SendTrimmedAt(Terminal& terminal, std::string_view text, int row, int column,
                   std::string_view colour);
void SendLineAt(Terminal& terminal, std::string_view text, int row, int column,
                std::string_view colour);
void SendLine(Terminal& terminal, std::string_view text, std::string_view colour);
// The start of a screen the caller is to confirm or read (a notice, help,
// the confirmation list) or of the selection screen after another screen:
// it takes only keys that arrive once its first byte has gone to the caller.
// Everything before that, however the link read it, is thrown away when that
// byte goes (or when its ReadLine starts, if the screen sent nothing).
// Redraws of one screen do not start one: keys typed ahead stay in order.
void StartScreen(Terminal& terminal);
// Throws away every caller byte received so far (and reads the line for it).
void DiscardTypedAhead(Terminal& terminal);
// background 1 = blue, anything else black.
void ClearBothScreens(Terminal& terminal, int16_t background);
void ShowStatusLine(Terminal& terminal, std::string_view fullName,
                    std::string_view securityLevelText, std::string_view lastOnDate);

// The PC text colours of the door's local printing, by their QuickBASIC
// COLOR numbers.
inline constexpr int kPcGreen = 2;
inline constexpr int kPcNormal = 7;  // light grey, the screen's everyday colour
inline constexpr int kPcLightBlue = 9;
inline constexpr int kPcLightGreen = 10;
inline constexpr int kPcLightCyan = 11;
inline constexpr int kPcLightRed = 12;
inline constexpr int kPcLightMagenta = 13;
inline constexpr int kPcYellow = 14;
inline constexpr int kPcWhite = 15;

// Local-screen helpers for the door's ordinary printing (QuickBASIC COLOR,
// PRINT and PRINT ;).
void SetLocalColour(Terminal& terminal, int foreground, int background = 0);
void PrintLocal(Terminal& terminal, std::string_view text);      // no new line
void PrintLocalLine(Terminal& terminal, std::string_view text);  // text and a new line

}  // namespace verdax
