// What the output routines send to the caller, byte for byte, and what they
// leave on the local screen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "terminal/output.h"
#include "test_support.h"

namespace verdax {
namespace {

using testing::FakeHost;

class OutputTest : public ::testing::Test {
 protected:
  // Opens the port but builds no colour set; a test that needs colours calls BuildColourSet
  // itself.
  OutputTest() {
    int16_t irq = 0;
    fake.link.OpenPort(1, irq, 8, 0, 19200, 0, 0);
  }
  ScreenBuffer& screen() { return fake.console.Screen(); }
  FakeHost fake;
  Terminal terminal{fake.host};
};

struct SendCase {
  const char* name;
  // False leaves the colours as a new Terminal has them; SendLineAt then sends neither colour nor
  // line end.
  bool buildColours;
  bool ripMode;
  std::function<void(Terminal&)> output;
  std::string expected;
};

// Positions go out as row;column. A zero in either makes SendLineAt skip the move and put the
// colour after the text, just before LF CR, as SendLine does. RIP mode silences SendAt and
// SendLineAt but not SendLine or ClearBothScreens. Of the values tried for the clear, 1 gives
// blue, while 0, 2 and -1 give black.
const SendCase kSendCases[] = {
    {"SendAtPositionColourText", true, false,
     [](Terminal& t) { SendAt(t, "Hi", 5, 3, t.colours.colourBrightWhiteOnBlack); },
     "\x1b[5;3H\x1b[1;37;40mHi"},
    {"SendAtInRipModeSendsNothing", true, true,
     [](Terminal& t) { SendAt(t, "Hi", 5, 3, t.colours.colourBrightWhiteOnBlack); }, ""},
    {"SendTrimmedAtDropsLeadingBlank", true, false,
     [](Terminal& t) { SendTrimmedAt(t, " 7", 9, 11, t.colours.colourBrightWhiteOnBlack); },
     "\x1b[9;11H\x1b[1;37;40m7"},
    {"SendTrimmedAtAllBlankSendsPositionAndColour", true, false,
     [](Terminal& t) { SendTrimmedAt(t, "    ", 9, 11, t.colours.colourBrightWhiteOnBlack); },
     "\x1b[9;11H\x1b[1;37;40m"},
    {"SendLineAtPositioned", true, false,
     [](Terminal& t) { SendLineAt(t, "x", 24, 3, t.colours.colourBrightRedOnBlack); },
     "\x1b[24;3H\x1b[1;31;40mx\n\r"},
    {"SendLineAtRowZeroColourAfterText", true, false,
     [](Terminal& t) { SendLineAt(t, "abc", 0, 7, t.colours.colourCyanOnBlack); },
     "abc\x1b[0;36;40m\n\r"},
    {"SendLineAtColumnZeroColourAfterText", true, false,
     [](Terminal& t) { SendLineAt(t, "abc", 7, 0, t.colours.colourCyanOnBlack); },
     "abc\x1b[0;36;40m\n\r"},
    {"SendLineAtInRipModeSendsNothing", true, true,
     [](Terminal& t) { SendLineAt(t, "abc", 0, 0, t.colours.colourCyanOnBlack); }, ""},
    {"SendLineAtBeforeColourSetHasNoColourNoLineEnd", false, false,
     [](Terminal& t) { SendLineAt(t, "x", 24, 3, t.colours.colourBrightRedOnBlack); },
     "\x1b[24;3Hx"},
    {"SendLineColourAfterText", true, false,
     [](Terminal& t) { SendLine(t, " FileName:", t.colours.colourCyanOnBlack); },
     " FileName:\x1b[0;36;40m\n\r"},
    {"SendLineAlsoInRipMode", true, true,
     [](Terminal& t) { SendLine(t, " FileName:", t.colours.colourCyanOnBlack); },
     " FileName:\x1b[0;36;40m\n\r"},
    {"ClearBlue", true, false, [](Terminal& t) { ClearBothScreens(t, 1); }, "\x1b[44m\x1b[2J"},
    {"ClearZeroIsBlack", true, false, [](Terminal& t) { ClearBothScreens(t, 0); },
     "\x1b[40m\x1b[2J"},
    {"ClearTwoIsBlack", true, false, [](Terminal& t) { ClearBothScreens(t, 2); },
     "\x1b[40m\x1b[2J"},
    {"ClearMinusOneIsBlack", true, false, [](Terminal& t) { ClearBothScreens(t, -1); },
     "\x1b[40m\x1b[2J"},
    {"ClearAlsoInRipMode", true, true, [](Terminal& t) { ClearBothScreens(t, 1); },
     "\x1b[44m\x1b[2J"},
    {"StatusLineSendsNothing", true, false,
     [](Terminal& t) { ShowStatusLine(t, "JOHN SMITH", "10", "03-07-95"); }, ""},
};

TEST_F(OutputTest, SendsExactBytes) {
  for (const SendCase& c : kSendCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own host, not the fixture's, so sent holds the bytes of this case alone.
    FakeHost host;
    int16_t irq = 0;
    host.link.OpenPort(1, irq, 8, 0, 19200, 0, 0);
    Terminal t(host.host);
    if (c.buildColours) BuildColourSet(t.colours);
    t.ripMode = c.ripMode;
    // Colours and mode must be in place by now, as the lambda reads t.colours when it runs.
    c.output(t);
    EXPECT_EQ(host.link.sent, c.expected);
  }
}

TEST_F(OutputTest, SendAtDrawsLocallyInBothModes) {
  BuildColourSet(terminal.colours);
  for (bool rip : {false, true}) {
    terminal.ripMode = rip;
    // Without this the text of the first pass would still be there, and the RIP pass would succeed
    // without drawing.
    screen().ClearScreen();
    SendAt(terminal, "Hi", 5, 3, terminal.colours.colourBrightWhiteOnBlack);
    // Column 3 is index 2, so the text fills columns 3 and 4 and the cursor stops at 5.
    EXPECT_EQ(fake.console.Row(5).substr(0, 6), "  Hi  ");
    EXPECT_EQ(screen().CursorRow(), 5);
    EXPECT_EQ(screen().CursorColumn(), 5);
  }
}

TEST_F(OutputTest, SendLineAtRowZeroPrintsAtCursorWithNewLine) {
  BuildColourSet(terminal.colours);
  screen().Locate(10, 20);
  // Row 0 means no move: the text starts at the cursor, column 20 or index 19, and the 7 has no
  // effect. The line end then takes the cursor to row 11, column 1.
  SendLineAt(terminal, "abc", 0, 7, terminal.colours.colourCyanOnBlack);
  EXPECT_EQ(fake.console.Row(10).substr(19, 3), "abc");
  EXPECT_EQ(screen().CursorRow(), 11);
  EXPECT_EQ(screen().CursorColumn(), 1);
}

TEST_F(OutputTest, OutputLeavesLocalColourAlone) {
  BuildColourSet(terminal.colours);
  SetLocalColour(terminal, 14);
  // The colour argument is for the caller; the local cell takes the 14 set above.
  SendAt(terminal, "Hi", 5, 3, terminal.colours.colourBrightWhiteOnBlack);
  EXPECT_EQ(screen().Cell(5, 3).attribute, 14);
  EXPECT_EQ(screen().Attribute(), 14);
}

TEST_F(OutputTest, ClearBothScreensKeepsStatusLineAndEndsGreyOnBlack) {
  BuildColourSet(terminal.colours);
  ShowStatusLine(terminal, "JOHN SMITH", "10", "03-07-95");
  SetLocalColour(terminal, 14, 1);
  SendAt(terminal, "Hi", 5, 3, "");
  // Blue is asked for, yet the local screen ends at attribute 7 with blank cells to match, and row
  // 1 stays.
  ClearBothScreens(terminal, 1);
  EXPECT_EQ(screen().Attribute(), 7);
  EXPECT_EQ(screen().Cell(5, 3), (ScreenCell{' ', 7}));
  EXPECT_EQ(fake.console.Row(1).substr(0, 5), "User:");
}

TEST_F(OutputTest, StatusLineCells) {
  ShowStatusLine(terminal, "JOHN SMITH", "", "03-07-95");
  const std::string row = fake.console.Row(1);
  EXPECT_EQ(row.substr(0, 15), "User:JOHN SMITH");
  EXPECT_EQ(row.substr(31, 4), "ANSI");
  EXPECT_EQ(row.substr(44, 4), "Sec:");  // empty level keeps the label readable
  EXPECT_EQ(row.substr(63, 6), "Last O");
  EXPECT_EQ(row.substr(69, 8), "03-07-95");
  // An attribute is background * 16 + foreground: 31 is 16 + 15, bright white on blue; 30 is
  // yellow and 27 light cyan on the same blue. Cell counts columns from 1, the row string from 0,
  // so index 44 above is column 45.
  EXPECT_EQ(screen().Cell(1, 1).attribute, 31);
  EXPECT_EQ(screen().Cell(1, 6).attribute, 30);
  EXPECT_EQ(screen().Cell(1, 32).attribute, 27);
  EXPECT_EQ(screen().Cell(1, 45).attribute, 31);
  EXPECT_EQ(screen().Cell(1, 70).attribute, 30);
  EXPECT_EQ(screen().Cell(1, 80), (ScreenCell{' ', 31}));
  // The text window starts below the status line, which keeps row 1 out of later clears.
  EXPECT_EQ(screen().WindowTop(), 2);
  EXPECT_EQ(screen().WindowBottom(), 24);
}

TEST_F(OutputTest, StatusLineFiveCharacterLevelCoversLabel) {
  terminal.ripMode = true;
  ShowStatusLine(terminal, "JOHN SMITH", "12345", "03-07-95");
  const std::string row = fake.console.Row(1);
  // Five characters fill columns 45 to 49 in attribute 30, and column 50 is back to 31.
  EXPECT_EQ(row.substr(44, 6), "12345 ");
  EXPECT_EQ(screen().Cell(1, 49).attribute, 30);
  EXPECT_EQ(screen().Cell(1, 50).attribute, 31);
  EXPECT_EQ(row.substr(31, 5), "RIP'n");
}

TEST_F(OutputTest, StatusLineLongTextRunsIntoRowTwo) {
  screen().Print("old text");
  // The date text has 12 characters and starts at column 70: the eleventh lands in column 80 and
  // the X wraps to row 2, column 1.
  ShowStatusLine(terminal, "JOHN SMITH", "10", "03-07-1995 X");
  EXPECT_EQ(fake.console.Row(1).substr(69, 11), "03-07-1995 ");
  EXPECT_EQ(screen().Cell(2, 1), (ScreenCell{'X', 30}));
  EXPECT_EQ(fake.console.Row(2).substr(1, 7), std::string(7, ' '));  // old screen cleared
}

TEST_F(OutputTest, LocalPrinting) {
  screen().Locate(3, 1);
  SetLocalColour(terminal, 12, 1);
  PrintLocal(terminal, "ab");
  PrintLocalLine(terminal, "cd");
  PrintLocal(terminal, "e");
  EXPECT_EQ(fake.console.Row(3).substr(0, 4), "abcd");
  // Colour 12 on background 1 is 1 * 16 + 12, or 0x1c.
  EXPECT_EQ(screen().Cell(3, 1).attribute, 0x1c);
  EXPECT_EQ(fake.console.Row(4).substr(0, 1), "e");
  EXPECT_TRUE(fake.link.sent.empty());
}

// Pacing pauses inside a batch are taken as the gathered bytes go out, each
// after the bytes before it; outside a batch a pause is just the wait.
TEST_F(OutputTest, PacedBatchSendsEachPieceBeforeItsPause) {
  std::vector<std::string> log;
  // How much of sent is already logged; sentSince returns the bytes added after this mark and
  // moves it on.
  size_t seen = 0;
  auto sentSince = [&] {
    std::string piece = fake.link.sent.substr(seen);
    seen = fake.link.sent.size();
    return piece;
  };
  // Runs at each wait, so an entry shows which bytes had gone out by that pause.
  fake.clock.onWait = [&] { log.push_back(sentSince() + "|wait"); };
  {
    // Text and pauses are held until the batch is destroyed at the closing brace, then played out
    // in order. The checks at the end of the block therefore find no byte sent and no wait made.
    OutputBatch batch(terminal);
    SendToCaller(terminal, "one");
    PaceOutput(terminal, 2);
    PaceOutput(terminal, 3);  // nothing between: a second pause, no empty send
    SendToCaller(terminal, "two");
    PaceOutput(terminal, 2);
    SendToCaller(terminal, "end");
    EXPECT_TRUE(fake.link.sent.empty());
    EXPECT_EQ(fake.clock.waitCount, 0);
  }
  // No pause follows the last piece, so no wait logs it and it is picked up here.
  log.push_back(sentSince());
  EXPECT_EQ(log, (std::vector<std::string>{"one|wait", "|wait", "two|wait", "end"}));
  // Three sends for four entries, because the second pause had no bytes before it. The waits add
  // up to 2 + 3 + 2 = 7 ms.
  EXPECT_EQ(fake.link.sendCount, 3);
  EXPECT_EQ(fake.clock.totalWaitedMs, 7);

  // With the batch gone the wait happens at once: 7 + 5 = 12.
  PaceOutput(terminal, 5);
  EXPECT_EQ(fake.clock.totalWaitedMs, 12);
}

}  // namespace
}  // namespace verdax
