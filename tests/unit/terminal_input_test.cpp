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

// A screen that asks to be read takes only keys that arrive once its first
// byte has gone: what came before goes then, however the link read it, and
// what comes after is the answer.
TEST_F(InputTest, AScreenTakesOnlyKeysFromItsFirstByteOn) {
  fake.link.pending = "77";
  StartScreen(terminal);
  fake.link.pending += "\r";  // after the start, but before anything was drawn
  SendToCaller(terminal, "notice");
  fake.link.pending += "5";
  Script({Caller("\r")});
  EXPECT_EQ(ReadLine(terminal), "5");
  EXPECT_EQ(fake.link.sent, "notice5");

  // A screen that sent nothing discards at its wait.
  fake.link.pending = "9\r";
  StartScreen(terminal);
  Script({Caller("4"), Caller("\r")});
  EXPECT_EQ(ReadLine(terminal), "4");

  // Keys typed ahead are thrown away with the line's.
  fake.link.pending = "8\r6\r";
  EXPECT_EQ(ReadLine(terminal), "8\r");
  StartScreen(terminal);
  SendToCaller(terminal, "x");
  Script({Caller("3"), Caller("\r")});
  EXPECT_EQ(ReadLine(terminal), "3");
}

// Keys typed while a screen is drawn reach ReadLine together: each prompt
// takes its answer up to the first CR, the rest is the next prompt's. A line
// end straight after an answer is that answer's (a RIP button's CR CR, CR LF,
// Enter after a hot key); once the prompt has waited a while it is an answer.
TEST_F(InputTest, KeysThatArriveTogetherAnswerOnePromptEach) {
  const struct {
    const char* name;
    std::string pending;
    std::vector<std::string> answers;
  } cases[] = {
      {"TwoAnswers", "5\r7\r", {"5\r", "7\r"}},
      {"ButtonCrCr", "10\r\r", {"10\r"}},
      {"CrLfAfterAnswer", "5\r\nN\r", {"5\r", "N\r"}},
      {"RipTypingAsSyncTermSentIt", "N\r\rP", {"N\r", "P"}},
      {"EmptyAnswerThenKeys", "\r\rQ\r", {"", "Q\r"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    int16_t irq = 0;
    host.link.OpenPort(1, irq, 8, 0, 19200, 0, 0);
    host.link.hangUpWhenScriptEnds = false;
    Terminal t(host.host);
    BuildColourSet(t.colours);
    host.link.pending = c.pending;
    if (c.name == std::string("RipTypingAsSyncTermSentIt")) host.link.ArriveAt(1, "\r");
    for (const std::string& expected : c.answers) EXPECT_EQ(ReadLine(t), expected);
    // Nothing is left over as an answer: the next one is the Return to come.
    host.link.ArriveAt(5000, "\r");
    EXPECT_EQ(ReadLine(t), "");
    EXPECT_EQ(host.clock.MonotonicMs(), 5000);
  }

  // One by one: the CR that follows at once is the answer's; Enter at a
  // prompt that has been up for a second is an answer of its own.
  Script({Caller("1"), Caller("0"), Caller("\r"), Caller("\r")});
  fake.link.ArriveAt(2000, "\r");
  EXPECT_EQ(ReadLine(terminal), "10");
  EXPECT_EQ(ReadLine(terminal), "");
  EXPECT_EQ(fake.clock.MonotonicMs(), 2000);

  // A key between parts a line end from the answer before.
  fake.link.pending = "5\r";
  EXPECT_EQ(ReadLine(terminal), "5\r");
  const int64_t now = fake.clock.MonotonicMs();
  fake.console.KeyAt(now + 10, std::string("\0H", 2));
  fake.link.ArriveAt(now + 20, "\r");
  EXPECT_EQ(ReadLine(terminal), "");

  // After a screen that takes only later keys, Enter is its answer at once.
  fake.link.pending = "D\r";
  EXPECT_EQ(ReadLine(terminal), "D\r");
  StartScreen(terminal);
  SendToCaller(terminal, "list");
  fake.link.pending = "\r";
  EXPECT_EQ(ReadLine(terminal), "");
}

// Terminal reports and NULs are not keys: they leave a line end joined to
// its answer, and the input goes on waiting.
TEST_F(InputTest, ReportsAndNulsAreNotKeys) {
  for (const char* bytes : {"\x1b[24;80R", "\x1b[?1;2c", "\x1b[=67;84;101;109;2c", "\x1b[0n",
                            "\x1b[?2004;2$y", "\x1b[8;24;80t", "\x1b[24;"}) {
    SCOPED_TRACE(bytes);
    EXPECT_FALSE(HasKeys(bytes));
  }
  EXPECT_FALSE(HasKeys(std::string("\0\0", 2)));
  for (const char* bytes : {"\x1b", "\x1b[A", "\x1bOP", "\x1b[11~", "5", "\x1b[24;80R5", "\r"}) {
    SCOPED_TRACE(bytes);
    EXPECT_TRUE(HasKeys(bytes));
  }
  fake.link.pending = "N\r";
  EXPECT_EQ(ReadLine(terminal), "N\r");
  Script({Caller(std::string("\0", 1)), Caller("\x1b[24;80R"), Caller("\r"), Caller("7"),
          Caller("\r")});
  EXPECT_EQ(ReadLine(terminal), "7");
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
