// The ANSI selection screen: what the caller receives byte for byte, and the
// local copy with its own attributes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "selection/ansi_screen.h"
#include "test_support.h"

namespace verdax {
namespace {

using testing::FakeHost;

// Each sequence sets intensity, foreground and background together, so no piece depends on the
// colour sent before it. Green begins with 0 rather than 1: that resets the bold a preceding
// bright colour may have left on.
const std::string kBlue = "\x1b[1;34;40m";
const std::string kWhite = "\x1b[1;37;40m";
const std::string kGreen = "\x1b[0;32;40m";
const std::string kYellow = "\x1b[1;33;40m";
const std::string kRed = "\x1b[1;31;40m";
const std::string kCyan = "\x1b[1;36;40m";
const std::string kBrightGreen = "\x1b[1;32;40m";

// Rows and columns count from 1 and are not padded: At(3, 75) is ESC, then "[3;75H". The tests
// compare exact bytes, so "03" would not match.
std::string At(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}
std::string Rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// The 22 frame lines written out run by run, independent of the code.
std::string FrameLine(int row) {
  const std::string bar = "\xB3";
  // Texts for rows 5 to 17, indexed by row - 5: row 8 takes index 3, " File Name:    ". The
  // nullptr stands for the double rule on row 7, and an empty string for a blank row.
  const char* sides[13] = {" Last Selected ", " File's  Info: ", nullptr, " File Name:    ", "", "",
                           " File Size:    ", "", "", " File Date:    ", "", " # of D/Ls:    ", ""};
  switch (row) {
    case 2: return "\xD5" + Rep('\xCD', 49) + "\xD1" + Rep('\xCD', 28) + "\xB8";
    case 3: return bar + Rep(' ', 49) + bar + "   Calloway's Verdax+ v     " + bar;
    // The "v" lands in column 74 and five blanks follow it. The version, "1.45", is sent
    // separately to column 75 and leaves column 79 blank before the bar.
    case 4: return "\xC6" + Rep('\xCD', 49) + "\xCF" + Rep('\xCD', 28) + "\xB5";
    case 18: return "\xC6" + Rep('\xCD', 78) + "\xB5";
    case 19: return bar + Rep(' ', 78) + bar;
    case 20: return "\xC3" + Rep('\xC4', 78) + "\xB4";
    case 21:
      return bar + "   [H]elp on Verdax+" + Rep(' ', 11) + "[N]ext Menu" + Rep(' ', 8) +
             "[D]ownload Marked Files     " + bar;
    // No Clear key here: columns 46 to 79 stay blank in the frame, and the later pieces at columns
    // 52, 53 and 55 write "[C]lear Marked Files" into that gap.
    case 22: return bar + "   [P]revious Screen" + Rep(' ', 11) + "[Q]uit to BBS" + Rep(' ', 34) + bar;
    case 23: return "\xD4" + Rep('\xCD', 78) + "\xBE";
    default: {
      // Only rows 5 to 17 may reach this branch; any other row without a case of its own would
      // index outside the array.
      const char* side = sides[row - 5];
      std::string sideText = side == nullptr ? Rep('\xCD', 15) : side;
      sideText.resize(15, ' ');
      return bar + "  < >  [  ]" + Rep(' ', 51) + bar + sideText + bar;
    }
  }
}

class AnsiScreenTest : public ::testing::Test {
 protected:
  AnsiScreenTest() {
    BuildColourSet(session.terminal.colours);
    int16_t irq = 0;
    fake.link.OpenPort(1, irq, 8, 0, 38400, 3, 0);
    session.config.bbsName = "The Board";
    for (int n = 1; n <= 13; ++n)
      session.catalogue[static_cast<size_t>(n)].description = "  File number " + std::to_string(n) + "   ";
    session.catalogue[13].description = "";
  }
  // Hands over all bytes sent since the previous call and empties the buffer, so each check sees
  // only the drawing done after the last Take.
  std::string Take() { return std::exchange(fake.link.sent, std::string()); }
  // Counts from 1 like At, whereas substr on a console row counts from 0: column 3 is offset 2
  // there.
  const ScreenCell& Cell(int row, int column) { return fake.console.Screen().Cell(row, column); }

  // Must stay declared before session, which is constructed from fake.host; members are
  // initialised in declaration order and destroyed in reverse.
  FakeHost fake;
  DoorSession session{fake.host};
};

// Checks the expectation itself, so that a miscounted run in FrameLine shows up here and not as a
// puzzling mismatch in the whole-page comparison.
TEST_F(AnsiScreenTest, FrameLinesAreEightyBytes) {
  for (int row = 2; row <= 23; ++row) EXPECT_EQ(FrameLine(row).size(), 80u) << row;
}

TEST_F(AnsiScreenTest, WholePageOneAsTheCallerReceivesIt) {
  session.catalogue[2].markState = MARK_SELECTED;
  session.catalogue[3].markState = MARK_FORCED;
  DrawSelectionScreen(session, 1);
  RedrawMarks(session, 0, 1);

  std::string expected;
  for (int row = 2; row <= 23; ++row) expected += At(row, 1) + kBlue + FrameLine(row);
  expected += At(3, 75) + kBlue + "1.45";
  expected += At(3, 3) + kWhite + "The Board";
  for (int row = 5; row <= 17; ++row) expected += At(row, 4) + kGreen + "< >  [  ]";
  for (int n = 1; n <= 13; ++n) {
    // Numbers are right-aligned between the brackets in columns 9 and 12: entry 9 goes to column
    // 11 of row 13, entry 10 to column 10 of row 14.
    expected += At(n + 4, n < 10 ? 11 : 10) + kWhite + std::to_string(n);
    // The fixture's descriptions carry blanks at both ends, and the bytes expected here have none.
    // The empty description of entry 13 still gets its cursor move and colour.
    expected += At(n + 4, 14) + kYellow + (n == 13 ? "" : "File number " + std::to_string(n));
  }
  for (auto [row, column] : {std::pair{21, 5}, {22, 5}, {21, 33}, {22, 33}, {21, 52}, {22, 52}})
    expected += At(row, column) + kGreen + "[ ]";
  expected += At(8, 66) + kGreen + "File Name:" + At(11, 66) + kGreen + "File Size:" +
              At(14, 66) + kGreen + "File Date:" + At(16, 66) + kGreen + "# of D/Ls:";
  // Each key is built from three pieces in their own colours: brackets at column 5, the letter at
  // 6 over the blank between them, the rest of the word at 8.
  expected += At(21, 6) + kYellow + "H" + At(22, 6) + kYellow + "P" + At(21, 34) + kYellow + "N" +
              At(22, 34) + kYellow + "Q" + At(21, 53) + kYellow + "D" + At(22, 53) + kYellow + "C";
  expected += At(21, 8) + kWhite + "elp on Verdax+" + At(22, 8) + kWhite + "revious Screen" +
              At(21, 36) + kWhite + "ext Menu" + At(22, 36) + kWhite + "uit to BBS" +
              At(21, 55) + kWhite + "ownload Marked Files" + At(22, 55) + kWhite +
              "lear Marked Files";
  for (int n = 1; n <= 13; ++n) {
    const std::string mark = n == 2 ? kCyan + "*" : n == 3 ? kRed + "*" : kWhite + " ";
    expected += At(n + 4, 5) + mark;
  }
  // One comparison of the whole stream, so a reordered, missing or extra sequence fails even if
  // the finished screen would look the same.
  EXPECT_EQ(Take(), expected);

  // The local copy: same characters, the local attributes of each piece.
  EXPECT_EQ(fake.console.Row(2), FrameLine(2));
  EXPECT_EQ(fake.console.Row(23), FrameLine(23));
  EXPECT_EQ(fake.console.Row(3).substr(2, 9), "The Board");
  EXPECT_EQ(Cell(3, 3).attribute, 2);   // bright white to the caller, green here
  // Local attributes number colours differently from the escape codes: blue is 34 to the caller
  // but 1 here, plus 8 for bright, giving 9. Likewise bright red is 8 + 4 = 12.
  EXPECT_EQ(Cell(3, 75).attribute, 9);
  EXPECT_EQ(Cell(5, 4).attribute, 2);
  EXPECT_EQ(Cell(13, 11).attribute, 15);
  EXPECT_EQ(Cell(5, 14).attribute, 14);
  EXPECT_EQ(Cell(6, 5).attribute, 11);
  EXPECT_EQ(Cell(7, 5).attribute, 12);
  EXPECT_EQ(Cell(22, 53).character, 'C');
  EXPECT_EQ(Cell(22, 53).attribute, 14);
  EXPECT_EQ(Cell(22, 55).attribute, 15);
}

TEST_F(AnsiScreenTest, LaterPagesPutEveryNumberInColumnsTenAndEleven) {
  session.catalogue[14].description = std::string(50, 'x');
  DrawSelectionScreen(session, 2);
  const std::string sent = Take();
  // Page 2 starts at 13 + 1 = 14 on row 5 and ends with 26 on row 17.
  EXPECT_NE(sent.find(At(5, 10) + kWhite + "14"), std::string::npos);
  EXPECT_NE(sent.find(At(17, 10) + kWhite + "26"), std::string::npos);
  // A full-width description ends at column 63, next to the bar.
  EXPECT_EQ(fake.console.Row(5).substr(13, 51), std::string(50, 'x') + "\xB3");
}

TEST_F(AnsiScreenTest, EachMarkStateHasItsCharacterAndColours) {
  const struct {
    int16_t state;
    std::string sent;
    uint8_t attribute;
  } cases[] = {
      {MARK_FORCED, kRed + "*", 12},
      {MARK_SELECTED, kCyan + "*", 11},
      {MARK_NONE, kWhite + " ", 15},
      {7, kWhite + " ", 15},
  };
  // State 7 is none of the named marks and must draw as unmarked. The blank is really sent, since
  // it has to erase an earlier asterisk.
  for (const auto& c : cases) {
    session.catalogue[20].markState = c.state;
    DrawEntryMark(session, 20, 11);
    EXPECT_EQ(Take(), At(11, 5) + c.sent) << c.state;
    EXPECT_EQ(Cell(11, 5).attribute, c.attribute) << c.state;
  }
  DrawEntryMark(session, 20, 18);  // outside the list rows
  DrawEntryMark(session, 20, 4);
  EXPECT_EQ(Take(), "");
}

TEST_F(AnsiScreenTest, RedrawMarksDrawsOnlyEntriesOfThePage) {
  // None of these is on page 1: 20 belongs to page 2, 53 is past the last entry and -1 is no
  // entry. Entry 0, used further down, stands for the whole page.
  RedrawMarks(session, 20, 1);
  RedrawMarks(session, 53, 1);
  RedrawMarks(session, -1, 1);
  EXPECT_EQ(Take(), "");
  RedrawMarks(session, 20, 2);
  EXPECT_EQ(Take(), At(11, 5) + kWhite + " ");
  RedrawMarks(session, 0, 4);
  const std::string sent = Take();
  EXPECT_EQ(sent.find(At(5, 5)), 0u);
  EXPECT_NE(sent.find(At(17, 5)), std::string::npos);
}

TEST_F(AnsiScreenTest, LastSelectedBoxLeavesNothingOfTheEarlierValue) {
  fake.dir.Write("LONGNAME.ZIP", std::string(123456, 'z'));
  fake.dir.Write("A.ZIP", "a");
  session.catalogue[1].fileName = "LONGNAME.ZIP";
  session.catalogue[1].downloadCount = 1234;
  session.catalogue[2].fileName = "A.ZIP";
  session.catalogue[2].downloadCount = 5;
  session.catalogue[2].description = "  The A file ";
  ShowLastSelected(session, 1);
  // Drops the first box's bytes, so that the clearing sequence of the second call can be required
  // at offset 0.
  Take();
  ShowLastSelected(session, 2);

  const std::string sent = Take();
  const std::string blanks12 = "            ";
  const std::string clears = At(9, 66) + kBrightGreen + blanks12 + At(12, 66) + kBrightGreen +
                             blanks12 + At(15, 66) + kBrightGreen + blanks12 + At(17, 71) +
                             kBrightGreen + "    ";
  ASSERT_EQ(sent.find(clears), 0u);
  EXPECT_NE(sent.find(At(9, 66) + kBrightGreen + "A.ZIP"), std::string::npos);
  EXPECT_NE(sent.find(At(12, 66) + kBrightGreen + "1"), std::string::npos);
  EXPECT_EQ(fake.console.Row(9).substr(65, 12), "A.ZIP       ");
  // The search for "1" above would also accept a longer number beginning with 1; the blanks here
  // prove that nothing of 123456 remains.
  EXPECT_EQ(fake.console.Row(12).substr(65, 12), "1           ");
  EXPECT_EQ(fake.console.Row(17).substr(70, 4), "5   ");
  EXPECT_EQ(Cell(9, 66).attribute, 10);
  EXPECT_EQ(fake.console.Screen().Attribute(), 7);
  EXPECT_EQ(session.lastLookup.shownName, "A.ZIP");
  EXPECT_EQ(session.lastDescription, "The A file");
}

// The longest name vxsetup takes (50 bytes) and a 50-byte description stay
// inside their fields; the frame and the other entries' lines are untouched,
// and a short name after the long one leaves nothing of it.
TEST_F(AnsiScreenTest, LongLinuxNamesStayInsideTheirFields) {
  const std::string longName = "newsletter-2026-with-every-issue-of-the-year.x.txt";
  ASSERT_EQ(longName.size(), 50u);
  fake.dir.Write(longName, "news");
  fake.dir.Write("A.ZIP", "a");
  for (int n = 14; n <= 26; ++n) {
    CatalogueEntry& entry = session.catalogue[static_cast<size_t>(n)];
    entry.fileName = n == 19 ? "A.ZIP" : longName;
    // Every entry gets its own letter, 14 "a" up to 26 "m", so text spilling into another line
    // changes the comparison.
    entry.description = std::string(50, static_cast<char>('a' + n - 14));
  }
  DrawSelectionScreen(session, 2);
  const std::string frame = fake.console.ScreenText();
  ShowLastSelected(session, 15);
  const std::string sent = Take();

  // The field runs from column 66 to 79, fourteen characters, with the frame bar in column 80.
  EXPECT_NE(sent.find(At(9, 66) + kBrightGreen + longName.substr(0, 14)), std::string::npos);
  EXPECT_EQ(sent.find(longName.substr(0, 15)), std::string::npos);
  EXPECT_EQ(fake.console.Row(9).substr(65, 14), longName.substr(0, 14));
  EXPECT_EQ(session.lastLookup.shownName, longName);  // the name itself is whole
  std::istringstream before(frame), after(fake.console.ScreenText());
  std::string was, is;
  for (int row = 1; std::getline(before, was) && std::getline(after, is); ++row) {
    SCOPED_TRACE(row);
    if (row == 9 || row == 12 || row == 15 || row == 17) {
      EXPECT_EQ(is.substr(0, 65), was.substr(0, 65));
      EXPECT_EQ(is.substr(79), was.substr(79));  // the frame bar
    } else {
      EXPECT_EQ(is, was);
    }
  }

  ShowLastSelected(session, 19);
  // Fourteen blanks are expected after the long name, where twelve covered LONGNAME.ZIP in the
  // test above.
  EXPECT_EQ(Take().find(At(9, 66) + kBrightGreen + std::string(14, ' ')), 0u);
  EXPECT_EQ(fake.console.Row(9).substr(65, 14), "A.ZIP         ");
}

TEST_F(AnsiScreenTest, RipCallerGetsRipOnlyWhileTheLocalScreenShowsAnsi) {
  session.terminal.ripMode = true;
  session.catalogue[1].markState = MARK_FORCED;
  DrawSelectionScreen(session, 1);
  RedrawMarks(session, 0, 1);
  ShowLastSelected(session, 1);
  const std::string sent = Take();
  // The local copy is drawn in ANSI during the same calls, so this shows that none of its
  // sequences leak to the caller.
  EXPECT_EQ(sent.find("\x1b["), std::string::npos);
  EXPECT_EQ(sent.find("\n\r!|1K|*|"), 0u);
  EXPECT_NE(sent.find("!|1U8O1300000000<>File number 1<>|1M007412HA1F1000000"
                      "1^M\n\r\n\r!|Y00000100|1B140A0200LS01000F080F0700000F07000014\n\r"
                      "!|1U761300000000<>1<>\n\r"),
            std::string::npos);
  EXPECT_NE(sent.find("!|1U791500000000<><>"), std::string::npos);  // entry 1's forced bar
  EXPECT_NE(sent.find("<>Name: NOT FONUD!<>"), std::string::npos);
  EXPECT_EQ(fake.console.Row(2), FrameLine(2));
  EXPECT_EQ(Cell(5, 5).character, '*');
}

}  // namespace
}  // namespace verdax
