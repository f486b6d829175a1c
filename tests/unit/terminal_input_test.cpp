// ReadLine on the in-memory link and console, and the carrier watch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/input.h"
#include "terminal/program_end.h"
#include "test_support.h"

namespace verdax {
namespace {

using testing::FakeHost;

// One chunk: from the caller (all of its bytes arrive together) or one local key.
struct Chunk {
  bool local;
  std::string bytes;
};
Chunk Caller(std::string bytes) { return {false, std::move(bytes)}; }
Chunk Key(std::string bytes) { return {true, std::move(bytes)}; }

class InputTest : public ::testing::Test {
 protected:
  InputTest() {
    int16_t irq = 0;
    fake.link.OpenPort(1, irq, 8, 0, 19200, 0, 0);
    BuildColourSet(terminal.colours);
  }
  // Chunks arrive 100 ms apart, in the given order.
  void Script(const std::vector<Chunk>& chunks) {
    int64_t at = 100;
    for (const Chunk& chunk : chunks) {
      if (chunk.local)
        fake.console.KeyAt(at, chunk.bytes);
      else
        fake.link.ArriveAt(at, chunk.bytes);
      at += 100;
    }
  }
  ScreenBuffer& screen() { return fake.console.Screen(); }
  FakeHost fake;
  Terminal terminal{fake.host};
};

struct ReadCase {
  const char* name;
  std::vector<Chunk> chunks;
  std::string result;
  std::string echoed;
};

const std::vector<ReadCase>& ReadCases() {
  static const std::vector<ReadCase> cases = {
      {"ReturnAlone", {Caller("\r")}, "", ""},
      {"DigitThenReturn", {Caller("5"), Caller("\r")}, "5", "5"},
      {"TwoCharactersEndWithoutReturn", {Caller("1"), Caller("2"), Caller("\r")}, "12", "12"},
      {"BackspaceRemovesCharacter",
       {Caller("1"), Caller("\b"), Caller("3"), Caller("\r")}, "3", "1\b \b3"},
      {"FirstBackspaceDoesNothing", {Caller("\b"), Caller("5"), Caller("\r")}, "5", "5"},
      {"SecondBackspaceDoesNothing",
       {Caller("1"), Caller("\b"), Caller("\b"), Caller("4"), Caller("\r")}, "4", "1\b \b4"},
      {"LocalCursorKeyIgnored", {Key(std::string("\0H", 2)), Key("7"), Key("\r")}, "7", "7"},
      {"EscapeAndTabIgnored", {Caller("\x1b"), Key("\t"), Caller("8"), Caller("\r")}, "8", "8"},
      {"CrLfTogetherIgnored", {Caller("\r\n"), Caller("9"), Caller("\r")}, "9", "9"},
      {"LoneLineFeedIgnored", {Caller("\n"), Caller("\r")}, "", ""},
      // Backspace on most terminals today: a lone DEL is a BS.
      {"DelTakesTheDigitBack",
       {Caller("3"), Caller("\x7f"), Caller("5"), Caller("\r")}, "5", "3\b \b5"},
      {"FirstDelDoesNothing", {Caller("\x7f"), Caller("\r")}, "", ""},
      {"DelWithMoreBytesIsText", {Caller("\x7f" "A")}, "\x7f" "A", "\x7f" "A"},
      {"LoneUnitSeparatorIgnored", {Caller("\x1f"), Caller("\r")}, "", ""},
      {"UnitSeparatorWithMoreBytesIsText", {Caller("\x1f" "A")}, "\x1f" "A", "\x1f" "A"},
      {"HighBytesAreText", {Caller("\xb3"), Caller("\r")}, "\xb3", "\xb3"},
      {"ThreeBytesInOneChunk", {Caller("ABC")}, "ABC", "ABC"},
      {"LetterAndReturnInOneChunk", {Caller("N\r")}, "N\r", "N\r"},
      {"LocalKeysEchoedToCaller", {Key("q"), Key("\r")}, "q", "q"},
      {"MixedSources", {Key("1"), Caller("0")}, "10", "10"},
  };
  return cases;
}

TEST(ReadLineTest, Cases) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    FakeHost fake;
    int16_t irq = 0;
    fake.link.OpenPort(1, irq, 8, 0, 19200, 0, 0);
    Terminal terminal(fake.host);
    BuildColourSet(terminal.colours);
    int64_t at = 100;
    for (const Chunk& chunk : c.chunks) {
      if (chunk.local)
        fake.console.KeyAt(at, chunk.bytes);
      else
        fake.link.ArriveAt(at, chunk.bytes);
      at += 100;
    }
    EXPECT_EQ(ReadLine(terminal), c.result);
    EXPECT_EQ(fake.link.sent, c.echoed);
  }
}

// Bytes from before the screen go when it starts; what the caller typed
// while it was drawn, before ReadLine began, is the answer.
TEST_F(InputTest, StaleBytesGoAtTheScreenStartAndTypeAheadStays) {
  fake.link.pending = "77";
  StartScreen(terminal);
  fake.link.pending = "5";
  Script({Caller("\r")});
  EXPECT_EQ(ReadLine(terminal), "5");

  fake.link.pending = "\r";  // Enter pressed before the prompt's wait began
  EXPECT_EQ(ReadLine(terminal), "");
  EXPECT_EQ(fake.link.sent, "5");
}

// Keys typed while a screen is drawn reach ReadLine together: each prompt
// takes its answer up to the first CR, the rest is the next prompt's unless
// a screen starts in between.
TEST_F(InputTest, KeysThatArriveTogetherAnswerOnePromptEach) {
  fake.link.pending = "\r\r";
  EXPECT_EQ(ReadLine(terminal), "");
  EXPECT_EQ(ReadLine(terminal), "");

  fake.link.pending = "5\r7\r";
  EXPECT_EQ(ReadLine(terminal), "5\r");
  EXPECT_EQ(ReadLine(terminal), "7\r");
  EXPECT_EQ(fake.link.sent, "5\r7\r");

  fake.link.pending = "\rQ\r";
  EXPECT_EQ(ReadLine(terminal), "");
  StartScreen(terminal);  // "Q" CR came before this screen: not its answer
  Script({Caller("8"), Caller("\r")});
  EXPECT_EQ(ReadLine(terminal), "8");

  fake.link.pending = "\r\n";  // CR LF together stays one ignored chunk
  Script({Caller("9"), Caller("\r")});
  EXPECT_EQ(ReadLine(terminal), "9");
}

TEST_F(InputTest, EchoGoesToCallerInRipMode) {
  terminal.ripMode = true;
  Script({Caller("5"), Caller("\r")});
  EXPECT_EQ(ReadLine(terminal), "5");
  EXPECT_EQ(fake.link.sent, "5");
}

TEST_F(InputTest, BackspaceErasesLocally) {
  screen().Locate(19, 40);
  Script({Caller("1"), Caller("\b"), Caller("3"), Caller("\r")});
  EXPECT_EQ(ReadLine(terminal), "3");
  EXPECT_EQ(fake.console.Row(19).substr(39, 2), "3 ");
  EXPECT_EQ(screen().CursorColumn(), 41);
}

TEST_F(InputTest, FirstBackspaceLeavesLocalScreenAlone) {
  screen().Locate(19, 40);
  screen().Print("?");
  Script({Caller("\b"), Caller("\r")});
  EXPECT_EQ(ReadLine(terminal), "");
  EXPECT_EQ(fake.console.Row(19).substr(39, 1), "?");
  EXPECT_EQ(screen().CursorColumn(), 41);
}

TEST_F(InputTest, BackspaceAtColumnOneSkipsLocalErase) {
  // The echo at column 80 wraps the cursor to column 1 of the next row.
  screen().Locate(10, 80);
  Script({Caller("1"), Caller("\b"), Caller("\r")});
  EXPECT_EQ(ReadLine(terminal), "");
  EXPECT_EQ(fake.console.Row(10).substr(79, 1), "1");
  EXPECT_EQ(screen().CursorRow(), 11);
  EXPECT_EQ(screen().CursorColumn(), 1);
  EXPECT_EQ(fake.link.sent, "1\b \b");
}

TEST_F(InputTest, LocalSessionReadsKeyboardOnly) {
  fake.link.ClosePort();
  fake.console.QueueKey("5");
  fake.console.QueueKey("\r");
  EXPECT_EQ(ReadLine(terminal), "5");
  EXPECT_EQ(fake.console.Row(1).substr(0, 1), "5");
}

TEST_F(InputTest, NoCallerAndNoKeyboardEndsInsteadOfWaitingForever) {
  fake.link.ClosePort();
  fake.console.keyboard = false;
  try {
    (void)ReadLine(terminal);
    FAIL() << "ReadLine returned with nobody to read from";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.reason, "nobody to read from");
  }
  EXPECT_NE(fake.console.ScreenText().find(" No caller and no keyboard - Returning to BBS."),
            std::string::npos);
}

TEST_F(InputTest, FloodedChunkIsCapped) {
  fake.link.QueueInput(std::string(1 << 20, 'A'));
  const std::string line = ReadLine(terminal);
  EXPECT_EQ(line, std::string(256, 'A'));
  EXPECT_EQ(fake.link.sent, line);
  EXPECT_TRUE(fake.link.pending.empty());
}

TEST_F(InputTest, CarrierLossEndsProgram) {
  Script({Caller("1")});  // then the caller hangs up
  try {
    (void)ReadLine(terminal);
    FAIL() << "ReadLine returned after the carrier was lost";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.reason, "carrier lost");
  }
  EXPECT_NE(fake.console.ScreenText().find("\n Carrier Dropped - Returning to BBS.\n"),
            std::string::npos);
  EXPECT_EQ(fake.link.closeCount, 1);
  EXPECT_FALSE(fake.link.IsOpen());
  EXPECT_EQ(fake.link.sent, "1");  // nothing of the message reaches the caller
}

TEST_F(InputTest, CheckCarrierReturnsWhilePresent) {
  CheckCarrier(terminal);
  EXPECT_TRUE(fake.link.IsOpen());
  fake.link.HangUp();
  EXPECT_THROW(CheckCarrier(terminal), ProgramEnd);
}

}  // namespace
}  // namespace verdax
