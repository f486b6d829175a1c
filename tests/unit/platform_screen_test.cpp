/*
 * Checks the 80 by 25 text screen, the interpreter that turns ANSI byte streams into changes on
 * it, the encoded frame and renderer that carry it elsewhere, and the test for whether a recorded
 * process still runs. The window tests start from a fixture that puts marker text on rows 1 and
 * 25, outside the scrolling window, so a scroll or clear that goes too far shows up there. The
 * ANSI tests derive from that fixture and feed bytes to an interpreter bound to the same buffer.
 * Rows and columns count from 1, while a frame's cells are indexed from 0.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/process_identity.h"
#include "platform/screen_buffer.h"
#include "platform/console/screen_share.h"
#include "platform/console/terminal_renderer.h"

namespace verdax {
namespace {

// Strips trailing blanks but keeps leading ones, so an erased row compares equal to "" and
// expected text must spell out its indent.
std::string Trimmed(const ScreenBuffer& screen, int row) {
  std::string text = screen.RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The screen as the door uses it: status line on row 1, text window 2-24.
class WindowedScreen : public ::testing::Test {
 protected:
  // The markers are written before the window is set. Tests then use Locate or cursor sequences to
  // choose their own starting point.
  void SetUp() override {
    screen.ClearScreen();
    screen.WriteDirect("STATUS", 1, 1, 31);
    screen.WriteDirect("FOOT", 25, 1, 7);
    screen.SetWindow(2, 24);
  }
  ScreenBuffer screen;
};

TEST_F(WindowedScreen, PrintWrapsAtColumn80) {
  screen.Locate(5, 79);
  screen.Print("abc");
  EXPECT_EQ(screen.Cell(5, 79).character, 'a');
  EXPECT_EQ(screen.Cell(5, 80).character, 'b');
  EXPECT_EQ(screen.Cell(6, 1).character, 'c');
  EXPECT_EQ(screen.CursorRow(), 6);
  EXPECT_EQ(screen.CursorColumn(), 2);
}

// After the line feed "cd" starts at column 1 of row 6; the carriage return goes back to that
// column, so X replaces the c and the d stays.
TEST_F(WindowedScreen, LineFeedGoesToColumnOneAndCarriageReturnStaysOnTheRow) {
  screen.Locate(5, 10);
  screen.Print("ab\ncd\rX");
  EXPECT_EQ(Trimmed(screen, 5), std::string(9, ' ') + "ab");
  EXPECT_EQ(Trimmed(screen, 6), "Xd");
}

// The line feed on row 24 moves rows 2-24 up by one: "last" lands on 23 and "next" takes the
// emptied row.
TEST_F(WindowedScreen, ScrollingStaysInsideTheWindow) {
  screen.Locate(2, 1);
  screen.Print("first");
  screen.Locate(24, 1);
  screen.Print("last\nnext");
  EXPECT_EQ(Trimmed(screen, 1), "STATUS");
  EXPECT_EQ(Trimmed(screen, 25), "FOOT");
  EXPECT_EQ(Trimmed(screen, 2), "");  // "first" scrolled away
  EXPECT_EQ(Trimmed(screen, 23), "last");
  EXPECT_EQ(Trimmed(screen, 24), "next");
  EXPECT_EQ(screen.CursorRow(), 24);
}

// y fills the last cell of the window; placing z needs a new row, so y ends up one row higher.
TEST_F(WindowedScreen, WrapAtTheLastWindowCellScrolls) {
  screen.Locate(24, 80);
  screen.Print("yz");
  EXPECT_EQ(screen.Cell(23, 80).character, 'y');
  EXPECT_EQ(screen.Cell(24, 1).character, 'z');
  EXPECT_EQ(Trimmed(screen, 25), "FOOT");
}

// Row 25 can be printed on although it lies outside the window. Columns 78-80 take "123", and the
// wrap brings the cursor back to row 24 instead of a row 26.
TEST_F(WindowedScreen, PrintingOnTheRowBelowTheWindowDoesNotLeaveTheScreen) {
  screen.Locate(25, 78);
  screen.Print("1234");
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(Trimmed(screen, 25), "FOOT" + std::string(73, ' ') + "123");
  EXPECT_EQ(Trimmed(screen, 24), "4");
  EXPECT_EQ(Trimmed(screen, 1), "STATUS");
}

TEST_F(WindowedScreen, ClearWindowKeepsStatusAndFootRows) {
  screen.Locate(10, 10);
  screen.Print("text");
  // Cleared cells take the attribute current at the time, so it is set before the clear.
  screen.SetAttribute(0x1F);
  screen.ClearWindow();
  EXPECT_EQ(Trimmed(screen, 10), "");
  EXPECT_EQ(screen.Cell(10, 10).attribute, 0x1F);
  EXPECT_EQ(Trimmed(screen, 1), "STATUS");
  EXPECT_EQ(Trimmed(screen, 25), "FOOT");
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST(ScreenBufferTest, LocateClampsToTheScreen) {
  ScreenBuffer screen;
  screen.Locate(0, -5);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
  screen.Locate(99, 300);
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CursorColumn(), 80);
}

TEST(ScreenBufferTest, WriteDirectRunsIntoTheNextRowWithoutMovingTheCursor) {
  ScreenBuffer screen;
  screen.Locate(3, 3);
  screen.WriteDirect("ABCD", 1, 79, 30);
  EXPECT_EQ(screen.Cell(1, 79).character, 'A');
  EXPECT_EQ(screen.Cell(1, 80).character, 'B');
  EXPECT_EQ(screen.Cell(2, 1).character, 'C');
  EXPECT_EQ(screen.Cell(2, 2).attribute, 30);
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorColumn(), 3);
}

// 255 is a marker for "leave the colour alone", not a colour: the letters change while cells 1 and
// 3 keep 27 and 30.
TEST(ScreenBufferTest, WriteDirectWithAttribute255KeepsEachCellsAttribute) {
  ScreenBuffer screen;
  screen.WriteDirect("ab", 4, 1, 27);
  screen.WriteDirect("c", 4, 3, 30);
  screen.WriteDirect("XYZ", 4, 1, 255);
  EXPECT_EQ(Trimmed(screen, 4), "XYZ");
  EXPECT_EQ(screen.Cell(4, 1).attribute, 27);
  EXPECT_EQ(screen.Cell(4, 3).attribute, 30);
}

// Columns 79 and 80 take "12"; the 3 is dropped, neither scrolling the screen nor wrapping to row
// 1.
TEST(ScreenBufferTest, WriteDirectStopsAtTheScreenEnd) {
  ScreenBuffer screen;
  screen.WriteDirect("123", 25, 79, 7);
  EXPECT_EQ(Trimmed(screen, 25), std::string(78, ' ') + "12");
  EXPECT_EQ(Trimmed(screen, 1), "");
}

TEST(ScreenBufferTest, GenerationChangesOnlyWithTheScreen) {
  ScreenBuffer screen;
  // A const reference can call only const members, so these are plain reads.
  const ScreenBuffer& view = screen;
  const uint64_t before = screen.Generation();
  (void)view.Cell(1, 1);
  (void)view.RowText(1);
  EXPECT_EQ(screen.Generation(), before);
  screen.Print("x");
  EXPECT_NE(screen.Generation(), before);
}

TEST(ScreenBufferTest, PrintDrawsEscapeAsAGlyph) {
  ScreenBuffer screen;
  screen.Print("\x1b[2J");
  EXPECT_EQ(Trimmed(screen, 1), "\x1b[2J");
}

// --- the ANSI driver ---

class AnsiTest : public WindowedScreen {
 protected:
  // The base fixture's screen is constructed before this member, so the reference is valid. Parser
  // state and colours carry over from one Feed to the next.
  AnsiInterpreter ansi{screen};
};

TEST_F(AnsiTest, CursorPositionAndMoves) {
  struct Case {
    const char* bytes;
    int row, column;
  };
  // Missing parameters count as 1, and positions are absolute on the whole screen, so row 1 above
  // the window can be reached. Overshoot is clamped: 20 left from column 10 gives column 1.
  const Case cases[] = {
      {"\x1b[5;10H", 5, 10},     {"\x1b[7;3f", 7, 3},     {"\x1b[H", 1, 1},
      {"\x1b[;4H", 1, 4},        {"\x1b[99;99H", 25, 80}, {"\x1b[10;10H\x1b[3A", 7, 10},
      {"\x1b[10;10H\x1b[B", 11, 10}, {"\x1b[10;10H\x1b[5C", 10, 15},
      {"\x1b[10;10H\x1b[20D", 10, 1}, {"\x1b[10;10H\x1b[s\x1b[2;2H\x1b[u", 10, 10},
  };
  for (const Case& c : cases) {
    ansi.Feed(c.bytes);
    EXPECT_EQ(screen.CursorRow(), c.row) << c.bytes + 1;
    EXPECT_EQ(screen.CursorColumn(), c.column) << c.bytes + 1;
  }
}

TEST_F(AnsiTest, GraphicRenditionMapsToPcAttributes) {
  struct Case {
    const char* bytes;
    uint8_t attribute;
  };
  // The order matters, since a case without a leading 0 builds on the one before: 1;33 keeps the
  // blue background of 0;36;44 and gives 0x1E. ANSI and PC number colours differently, so 31 (red)
  // becomes 4 and 44 (blue) becomes 1 in the high half. Blink sets 0x80, and the unknown 99 is
  // ignored.
  const Case cases[] = {
      {"\x1b[0;31;40m", 0x04},    {"\x1b[1;37;40m", 0x0F}, {"\x1b[0;36;44m", 0x13},
      {"\x1b[1;33m", 0x1E},       {"\x1b[m", 0x07},        {"\x1b[5;32m", 0x82},
      {"\x1b[0;7m", 0x70},        {"\x1b[0;34;43m", 0x61}, {"\x1b[0;1;35;42m", 0x2D},
      {"\x1b[0;99m", 0x07},
  };
  for (const Case& c : cases) {
    ansi.Feed(c.bytes);
    ansi.Feed("x");
    EXPECT_EQ(screen.Attribute(), c.attribute) << c.bytes + 1;
    // Printing x moved the cursor one to the right, so the cell just drawn is at its left.
    EXPECT_EQ(screen.Cell(screen.CursorRow(), screen.CursorColumn() - 1).attribute, c.attribute);
  }
}

TEST_F(AnsiTest, ClearScreenClearsTheWindowOnlyAndHomes) {
  ansi.Feed("\x1b[10;10Hhello\x1b[2J");
  EXPECT_EQ(Trimmed(screen, 10), "");
  EXPECT_EQ(Trimmed(screen, 1), "STATUS");
  EXPECT_EQ(Trimmed(screen, 25), "FOOT");
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST_F(AnsiTest, PartialErases) {
  const std::string line = "0123456789";
  ansi.Feed("\x1b[5;1H" + line + "\x1b[6;1H" + line + "\x1b[7;1H" + line);
  // With the cursor on column 4, K erases from there to the row's end, 1K erases columns 1-4
  // including the cursor's own cell, and 2K erases the whole row.
  ansi.Feed("\x1b[5;4H\x1b[K\x1b[6;4H\x1b[1K\x1b[7;4H\x1b[2K");
  EXPECT_EQ(Trimmed(screen, 5), "012");
  EXPECT_EQ(Trimmed(screen, 6), "    456789");
  EXPECT_EQ(Trimmed(screen, 7), "");

  ansi.Feed("\x1b[10;1H" + line + "\x1b[11;1H" + line + "\x1b[10;5H\x1b[J");
  EXPECT_EQ(Trimmed(screen, 10), "0123");
  EXPECT_EQ(Trimmed(screen, 11), "");
  EXPECT_EQ(Trimmed(screen, 25), "FOOT");
  // 1J erases from the top of the window through the cursor, so the "012" left on row 5 goes and
  // columns 1-3 of row 12 turn blank, while row 1 stays.
  ansi.Feed("\x1b[12;1H" + line + "\x1b[12;3H\x1b[1J");
  EXPECT_EQ(Trimmed(screen, 5), "");
  EXPECT_EQ(Trimmed(screen, 12), "   3456789");
  EXPECT_EQ(Trimmed(screen, 1), "STATUS");
}

// The breaks fall inside a parameter list and straight after an escape byte. The letters a to f
// sit between the unsupported sequences, so a byte leaking out or a letter swallowed would spoil
// the run.
TEST_F(AnsiTest, SequencesSplitAcrossFeedsAndUnknownOnesAreSwallowed) {
  ansi.Feed("\x1b[3;");
  ansi.Feed("7Hab\x1b");
  ansi.Feed("[?25lc\x1b[6nd\x1b(Be\x1b[1;2;3zf");
  EXPECT_EQ(Trimmed(screen, 3), "      abcdef");
}

TEST_F(AnsiTest, ControlBytesInTextBehaveAsPrint) {
  ansi.Feed("\x1b[4;5Hab\r\ncd\x07");
  EXPECT_EQ(Trimmed(screen, 4), "    ab");
  EXPECT_EQ(Trimmed(screen, 5), "cd\x07");
}

// The line feed ends the unfinished sequence and still acts as a line feed, so "line" starts at
// column 1 of row 6.
TEST_F(AnsiTest, ABrokenOffSequenceLosesNoText) {
  ansi.Feed("\x1b[5;5H\x1b[12\nline");
  EXPECT_EQ(Trimmed(screen, 6), "line");
}

// The megabyte of digits makes the whole sequence void: the cursor stays at 3;3 instead of being
// clamped to a corner. The eleven-digit count, too large for 32 bits, still moves up and stops at
// row 1.
TEST_F(AnsiTest, AHugeParameterRunIsSwallowedWithoutGrowing) {
  ansi.Feed("\x1b[3;3H\x1b[" + std::string(1 << 20, '9') + "Hok");
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(Trimmed(screen, 3), "  ok");
  ansi.Feed("\x1b[" + std::string(100000, ';') + "m\x1b[99999999999A");
  EXPECT_EQ(screen.CursorRow(), 1);
}

}  // namespace
}  // namespace verdax

// --- the shared screen file and the process that wrote a node's files ---

namespace verdax {
namespace {

TEST(ScreenShareTest, FrameReadsBackWithCellsAndCursor) {
  ScreenBuffer screen;
  screen.WriteDirect(std::string("A\x1b\xdb", 3), 3, 78, 0x1f);
  screen.Locate(7, 9);
  const ScreenFrame frame = FrameOf(screen);
  const std::string bytes = EncodeScreenFrame(frame);
  const auto back = DecodeScreenFrame(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->cells == frame.cells);
  EXPECT_EQ(back->cursorRow, 7);
  EXPECT_EQ(back->cursorColumn, 9);
  EXPECT_FALSE(DecodeScreenFrame(bytes.substr(0, bytes.size() - 1)).has_value());
  // The replacement header is as long as the 17 bytes it displaces, so the size is right and the
  // refusal must come from the content.
  EXPECT_FALSE(DecodeScreenFrame("VXSCREEN 1 99 01\n" + bytes.substr(17)).has_value());
  EXPECT_FALSE(DecodeScreenFrame("").has_value());
  std::string halfWay = bytes;
  halfWay[16] = 1;  // an odd sequence number: a frame still going in
  EXPECT_FALSE(DecodeScreenFrame(halfWay).has_value());
}

TEST(ScreenShareTest, Cp437RendererSendsPcBytesAndNoControls) {
  ScreenFrame frame;
  frame.cells[0] = {0xdb, 0x07};
  frame.cells[1] = {0x1b, 0x07};
  frame.cells[2] = {0x00, 0x07};
  frame.cells[3] = {0x9b, 0x07};  // cent and yen: CSI and OSC to an eight-bit console
  frame.cells[4] = {0x9d, 0x07};
  frame.cells[5] = {0x9c, 0x07};  // the pound sign is only a letter
  TerminalRenderer cp437(false);
  const std::string bytes = cp437.Render(frame);
  // Escape, 0x9b and 0x9d each become a question mark and the zero byte a space, so every cell
  // still fills one column.
  EXPECT_NE(bytes.find("\xdb? ??\x9c"), std::string::npos);
  EXPECT_EQ(bytes.find_first_of("\x9b\x9d"), std::string::npos);
  // An escape cell sent raw could stand directly before one of the renderer's own sequences.
  EXPECT_EQ(bytes.find("\x1b\x1b"), std::string::npos);
  TerminalRenderer utf8;
  // The default renderer writes UTF-8, where the same two cells become a full block and a left
  // arrow.
  EXPECT_NE(utf8.Render(frame).find("\u2588\u2190"), std::string::npos);
}

TEST(ProcessIdentityTest, ARunningProcessAndOneThatIsGone) {
  const ProcessIdentity self = OwnProcess();
  EXPECT_TRUE(ProcessRuns(self));
  // The same number with another start time is another process.
  EXPECT_FALSE(ProcessRuns({self.pid, self.startTicks + 1}));
  const pid_t child = fork();
  // _exit leaves the child at once, without running the exit handlers and buffered output it
  // inherited from the test program.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // The child must be reaped first; until then its process number still exists as a zombie.
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(ProcessRuns({child, 0}));
  EXPECT_FALSE(ProcessRuns({0, 0}));
}

}  // namespace
}  // namespace verdax
