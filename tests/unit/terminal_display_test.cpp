// Display files: the macro token rule, line splitting, pacing to the caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host_factories.h"
#include "terminal/display_file.h"
#include "terminal/timing.h"
#include "test_support.h"

namespace verdax {
namespace {

using testing::FakeHost;

// Each field set here has its own text, so a token that picks the wrong field shows in the result.
MacroValues Values() {
  MacroValues values;
  values.fullName = "JOHN SMITH";
  values.firstName = "JOHN";
  values.lastName = "SMITH";
  values.lastOnDate = "03-01-95";
  values.securityLevelText = "10";
  values.dlfName = "GAME.ZIP";
  values.dlfSize = "12345";
  values.dlfDate = "02-03-95";
  values.dlfDesc = "A fine game";
  values.bbsName = "The Board";
  values.from = "Springfield";
  values.version = "1.45";
  return values;
}

struct MacroCase {
  const char* line;
  const char* expanded;
};

// An unknown or unclosed token stays as typed. In "@@USER@" the first two signs pair up as an
// empty token, so USER is plain text. In "|@0T09@USER@" the sign after the bar is used up by
// itself, so the next one can open @USER@.
const MacroCase kMacroCases[] = {
    {"Hello @FIRST@!", "Hello JOHN!"},
    {"@USER@ is on", "JOHN SMITH is on"},
    {"@LAST@/@LASTON@/@SECLEVEL@", "SMITH/03-01-95/10"},
    {"@DLFNAME@ @DLFSIZE@ @DLFDATE@ @DLFDESC@", "GAME.ZIP 12345 02-03-95 A fine game"},
    {"@BBS@ @FROM@ @VER@", "The Board Springfield 1.45"},
    {"@user@", "@user@"},
    {"@NOBODY@", "@NOBODY@"},
    {"|@0T09@USER@", "|@0T09JOHN SMITH"},
    {"x|@USER@", "x|@USER@"},            // "@" after "|" is a one-byte token
    {"@a|USER@", "@a|USER@"},            // the token ends one byte after "|"
    {"trailing @", "trailing @"},
    {"@", "@"},
    {"mail john@example.com now", "mail john@example.com now"},
    {"@ABCDEFGHIJKLMNOP", "@ABCDEFGHIJKLMNOP"},
    {"@ABCDEFGHIJKL@USER@", "@ABCDEFGHIJKLJOHN SMITH"},  // 12 bytes, then a new token
    {"@@USER@", "@@USER@"},
    {"@USER@@FIRST@", "JOHN SMITHJOHN"},
    {"", ""},
};

TEST(ExpandMacrosTest, TokenRule) {
  const MacroValues values = Values();
  for (const MacroCase& c : kMacroCases) EXPECT_EQ(ExpandMacros(c.line, values), c.expanded) << c.line;
}

// A second scan would turn the board name into "NOT THIS". The last check separates a known token
// with an empty value, which disappears, from an unknown one, which is kept.
TEST(ExpandMacrosTest, ValuesAreNotScannedAgainAndEmptyValuesVanish) {
  MacroValues values;
  values.bbsName = "@USER@";
  values.fullName = "NOT THIS";
  EXPECT_EQ(ExpandMacros("<@BBS@>", values), "<@USER@>");
  EXPECT_EQ(ExpandMacros("<@DLFNAME@>", MacroValues{}), "<>");
}

struct LinesCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(PrepareDisplayLinesTest, LineEnds) {
  // The "|" given as line end shows where one is added. In "a\r\r\nb" the first CR ends the line
  // with a, then CR LF together end one empty line. A last sequence ending in H or f gets no line
  // end, since that would move the cursor away.
  const LinesCase cases[] = {
      {"AllThreeEnds", "a\rb\r\nc\nd", {"a|", "b|", "c|", "d|"}},
      {"FinalEndAddsNoLine", "a\r\n", {"a|"}},
      {"EmptyLinesKept", "a\r\r\nb\n\nc", {"a|", "|", "b|", "|", "c|"}},
      {"EmptyFile", "", {}},
      {"CtrlZEndsFile", "a\r\nb\x1aSAUCE00\r\nc", {"a|", "b|"}},
      {"CtrlZFirst", "\x1a\r\n", {}},
      {"NulPassesThrough", std::string("a\0b", 3), {std::string("a\0b|", 4)}},
      {"MacrosExpanded", "Hi @FIRST@\r\n", {"Hi JOHN|"}},
      // A file that ends by placing the cursor leaves it there.
      {"FinalCursorPositionKept", "a\r\n\x1b[12;30H", {"a|", "\x1b[12;30H"}},
      {"FinalCursorPositionBeforeCtrlZ", "\x1b[0m\x1b[3;4f\x1aSAUCE", {"\x1b[0m\x1b[3;4f"}},
      {"CursorPositionWithItsLineEnd", "\x1b[12;30H\r\n", {"\x1b[12;30H|"}},
      {"OtherSequenceLast", "a\x1b[0m", {"a\x1b[0m|"}},
      {"TextAfterThePosition", "\x1b[12;30HH", {"\x1b[12;30HH|"}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrepareDisplayLines(c.bytes, Values(), "|"), c.lines);
  }
}

TEST(PrepareDisplayLinesTest, KeepsFirstLinesOnly) {
  std::string bytes;
  // Five lines over the limit, numbered from 0, so the last one kept is number MAX_DISPLAY_LINES -
  // 1.
  for (int i = 0; i < MAX_DISPLAY_LINES + 5; ++i) bytes += std::to_string(i) + "\r\n";
  const auto lines = PrepareDisplayLines(bytes, Values(), "\n\r");
  // Stops on a wrong count, because back() on an empty vector is undefined.
  ASSERT_EQ(lines.size(), static_cast<size_t>(MAX_DISPLAY_LINES));
  EXPECT_EQ(lines.back(), std::to_string(MAX_DISPLAY_LINES - 1) + "\n\r");
}

// Records each send with the tick it happened at.
class CountingLink : public MemoryLink {
 public:
  void SendText(std::string_view bytes) override {
    // Sends on a closed port, or before the clock is set, are not recorded, but they still go on
    // to MemoryLink.
    if (open && clock) sends.push_back({TickCount(*clock), std::string(bytes)});
    MemoryLink::SendText(bytes);
  }
  struct Send {
    int64_t tick;
    std::string bytes;
  };
  // Set after construction: VirtualClock is built from the link, so the link cannot be given its
  // clock when it is made.
  Clock* clock = nullptr;
  std::vector<Send> sends;
};

class DisplayFileTest : public ::testing::Test {
 protected:
  DisplayFileTest() {
    link.clock = &clock;
    int16_t irq = 0;
    link.OpenPort(1, irq, 8, 0, 19200, 0, 0);
    BuildColourSet(terminal.colours);
  }
  // The order of these members matters: files takes its directory from dir, clock needs link and
  // console, and host needs the services above it. Names such as notice.ans are looked up in this
  // scratch directory.
  testing::ScratchDir dir;
  MapEnvironment environment;
  CountingLink link;
  MemoryConsole console;
  VirtualClock clock{link, console};
  std::unique_ptr<FileServices> files = MakeHostFileServices(environment, dir.path().string());
  ScriptedRunner runner;
  Host host{link, console, clock, *files, runner, environment};
  Terminal terminal{host};
};

TEST_F(DisplayFileTest, TwentyFourLinesAreTwentyFourPacedSends) {
  std::string bytes, expected;
  for (int i = 1; i <= 24; ++i) {
    bytes += "Line " + std::to_string(i) + " @FIRST@\r\n";
    // CR LF in the file goes out as LF CR, the reverse order.
    expected += "Line " + std::to_string(i) + " JOHN\n\r";
  }
  dir.Write("notice.ans", bytes);
  const int64_t startTick = TickCount(clock);
  SendDisplayFile(terminal, "notice.ans", Values());
  ASSERT_EQ(link.sends.size(), 24u);
  int64_t previous = startTick;
  for (const auto& send : link.sends) {
    EXPECT_EQ(send.tick, previous + 1);
    previous = send.tick;
  }
  EXPECT_EQ(link.sent, expected);
  EXPECT_TRUE(console.ScreenText().find("Line") == std::string::npos);  // caller only
}

TEST_F(DisplayFileTest, PacingAlsoWithoutPort) {
  link.ClosePort();
  dir.Write("notice.ans", "a\r\nb\r\nc\r\n");
  const int64_t startTick = TickCount(clock);
  SendDisplayFile(terminal, "notice.ans", Values());
  // Three lines cost three ticks although nothing is sent, so the pace does not depend on the
  // port.
  EXPECT_EQ(TickCount(clock), startTick + 3);
  EXPECT_TRUE(link.sent.empty());
}

TEST_F(DisplayFileTest, EmptyOrMissingFileSendsNothingAndTakesNoTime) {
  dir.Write("empty.ans", "");
  SendDisplayFile(terminal, "empty.ans", Values());
  SendDisplayFile(terminal, "missing.ans", Values());
  ShowDisplayFileLocally(terminal, "missing.ans", Values());
  EXPECT_TRUE(link.sends.empty());
  EXPECT_EQ(clock.MonotonicMs(), 0);
}

TEST_F(DisplayFileTest, LocalCopyGoesThroughAnsiDriverWithoutPauses) {
  dir.Write("notice.ans", "\x1b[3;5H\x1b[1;33;40mHi @FIRST@\r\nnext\r\n");
  ShowDisplayFileLocally(terminal, "notice.ans", Values());
  // Row text counts from 0 and the screen from 1, so column 5 is index 4. Attribute 14 is bright
  // yellow on black, from the codes 1;33;40.
  EXPECT_EQ(console.Row(3).substr(4, 7), "Hi JOHN");
  EXPECT_EQ(console.Screen().Cell(3, 5).attribute, 14);
  EXPECT_EQ(console.Row(4).substr(0, 4), "next");
  EXPECT_EQ(clock.MonotonicMs(), 0);
  EXPECT_TRUE(link.sent.empty());
}

TEST_F(DisplayFileTest, TextInMemoryMatchesFile) {
  const std::string bytes = "one @USER@\rtwo\n";
  // A lone CR and a lone LF each end a line, and both become LF CR for the caller.
  SendDisplayText(terminal, bytes, Values());
  EXPECT_EQ(link.sent, "one JOHN SMITH\n\rtwo\n\r");
  ShowDisplayTextLocally(terminal, bytes, Values());
  EXPECT_EQ(console.Row(1).substr(0, 14), "one JOHN SMITH");
}

}  // namespace
}  // namespace verdax
