/*
 * Checks the short window after logon in which the caller's terminal is asked what it can do.
 * DetectRipTerminal sends a charset probe and the RIP query together, reads what arrives until RIP
 * turns up, the time is over or the carrier drops, and sets the graphics mode. Its result goes to
 * ChooseCallerCharset, so detection has to run first. Replies are scheduled on a virtual clock,
 * which lets the tests measure the window exactly.
 */
#include "session/detection.h"

#include <gtest/gtest.h>

#include "session_fixture.h"

namespace verdax::testing {
namespace {

const std::string kHandshake =
    "\x1b[00;37;40m\x0c"
    " ....testing for RIP compatibility....\n\r"
    "\x1b[!\n\r";
// Prints one character as three UTF-8 bytes and asks for the cursor position. A UTF-8 terminal
// moves one column and reports column 2; a CP437 terminal shows three characters and reports
// column 4. The returns and blanks then wipe the trace.
const std::string kProbe = "\r\xe2\xa3\xbf\x1b[6n\r   \r";

class DetectionTest : public SessionTest {
 protected:
  void SetUp() override {
    OpenLink();
    // The mode as the drop file gave it; detection replaces it only when RIP answers.
    session.caller.graphicsMode = "GR";
    session.caller.fullName = "John Smith";
  }
};

TEST_F(DetectionTest, ReplyWithRipAfterOneSecond) {
  fake.link.ArriveAt(1000, "RIPSCRIP015400\r");
  DetectRipTerminal(session);
  EXPECT_EQ(session.caller.graphicsMode, "RIP");
  // The extra sequence after the handshake goes out only to a terminal that answered with RIP.
  EXPECT_EQ(fake.link.sent, kProbe + kHandshake + "\x1b[2!\n\r");
  EXPECT_EQ(fake.link.pending, "SCRIP015400\r");  // the rest stays unread
  EXPECT_EQ(session.terminal.colours.lineEnd, "\n\r");
  EXPECT_NE(fake.console.Row(1).find("John Smith"), std::string::npos);  // status line
}

TEST_F(DetectionTest, ReplySplitAcrossPasses) {
  // RIP is split over two arrivals and follows a stray x, so the match has to carry over from one
  // read to the next.
  fake.link.ArriveAt(300, "xRI");
  fake.link.ArriveAt(900, "P");
  DetectRipTerminal(session);
  EXPECT_EQ(session.caller.graphicsMode, "RIP");
  EXPECT_EQ(fake.link.pending, "");
}

TEST_F(DetectionTest, NoReplyWaitsOneToTwoSecondsAndSleeps) {
  // The window may last from one to two seconds, depending on where within a second it starts. The
  // fractions try several such starts, and the low wait count shows that the door sleeps instead
  // of polling.
  for (double fraction : {0.0, 0.3, 0.5, 0.7, 0.99}) {
    SCOPED_TRACE(fraction);
    FakeHost host;
    DoorSession call{host.host};
    int16_t irq = 0;
    host.link.OpenPort(1, irq, 8, 0, 2400, 3, 0);
    call.caller.graphicsMode = "NG";
    host.clock.SetTimeOfDay(15, 30, 10, fraction);
    host.link.ArriveAt(5000, "RIP");  // too late
    DetectRipTerminal(call);
    EXPECT_EQ(call.caller.graphicsMode, "NG");
    EXPECT_EQ(host.link.sent, kProbe + kHandshake);
    EXPECT_GE(host.clock.MonotonicMs(), 1000);
    EXPECT_LE(host.clock.MonotonicMs(), 2000);
    EXPECT_LT(host.clock.waitCount, 10);
  }
}

// A caller who hangs up as the query goes out, or 400 ms into the window:
// the window ends with the carrier, without sleeping or spinning through the rest.
TEST_F(DetectionTest, CarrierLostDuringTheWindowEndsIt) {
  for (const int64_t hangUpAt : {0, 400}) {
    SCOPED_TRACE(hangUpAt);
    FakeHost host;
    DoorSession call{host.host};
    int16_t irq = 0;
    host.link.OpenPort(1, irq, 8, 0, 2400, 3, 0);
    call.caller.graphicsMode = "GR";
    host.link.hangUpAtMs = hangUpAt;
    host.link.ArriveAt(1500, "RIPSCRIP015400\r");  // never read: the caller is gone by then
    DetectRipTerminal(call);
    EXPECT_EQ(call.caller.graphicsMode, "GR");
    // The clock stands exactly at the hang-up: no wait runs on past it.
    EXPECT_EQ(host.clock.MonotonicMs(), hangUpAt);
    EXPECT_LT(host.clock.waitCount, 5);
  }
}

TEST_F(DetectionTest, AnswerWithoutRipKeepsTheDropFileMode) {
  fake.link.ArriveAt(200, "\x1b[0c ANSI terminal");
  DetectRipTerminal(session);
  EXPECT_EQ(session.caller.graphicsMode, "GR");
  EXPECT_EQ(fake.link.sent, kProbe + kHandshake);
}

// The charset probe rides in the RIP query's window: the cursor-position
// answer decides, RIPscrip always means CP437, and an explicit setting needs
// no probe at all.
TEST(CharsetProbeTest, SettingAnswerAndGraphicsModeDecide) {
  // probed tells whether kProbe must be among the bytes sent, utf8 which charset the link must end
  // up with.
  struct Case {
    const char* name;
    const char* setting;  // VERDAX_CHARSET, nullptr = unset
    std::string graphicsMode, answer;
    bool probed, utf8;
  };
  // In an answer such as ESC[3;2R the 2 is the column. A RIP reply overrides a UTF-8 answer, and a
  // RIP caller stays with CP437 even when the setting says utf8. Settings are read without regard
  // to case.
  const Case cases[] = {
      {"moved one column", nullptr, "GR", "\x1b[3;2R", true, true},
      {"moved three columns", nullptr, "GR", "\x1b[3;4R", true, false},
      {"no answer", nullptr, "GR", "", true, false},
      {"answer among other bytes", "Auto", "GR", "\x1b[0cxx\x1b[12;2R", true, true},
      {"a RIP terminal that is UTF-8 too", nullptr, "GR", "\x1b[3;2RRIPSCRIP015400", true, false},
      {"RIP from the drop file", nullptr, "RIP", "\x1b[3;2R", false, false},
      {"cp437 set", "cp437", "GR", "\x1b[3;2R", false, false},
      {"utf8 set", "utf8", "GR", "", false, true},
      {"utf8 set, RIP caller", "UTF8", "RIP", "", false, false},
      {"unknown setting is auto", "latin1", "GR", "\x1b[3;2R", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    if (c.setting != nullptr) host.environment.values["VERDAX_CHARSET"] = c.setting;
    DoorSession call{host.host};
    int16_t irq = 0;
    host.link.OpenPort(1, irq, 8, 0, 2400, 3, 0);
    call.caller.graphicsMode = c.graphicsMode;
    if (!c.answer.empty()) host.link.ArriveAt(300, c.answer);
    // The detection result is the argument, so the window is over before the charset is chosen.
    ChooseCallerCharset(call, DetectRipTerminal(call));
    EXPECT_EQ(host.link.sent.find(kProbe) != std::string::npos, c.probed);
    EXPECT_EQ(call.callerLink.Charset(), c.utf8 ? CallerCharset::kUtf8 : CallerCharset::kCp437);
    // The answer never reaches the selection loop (a RIP answer's tail stays,
    // as it always did, for ReadLine to discard).
    if (c.answer.find("RIP") == std::string::npos) {
      EXPECT_EQ(host.link.pending, "");
    }
  }
}

TEST_F(DetectionTest, UnknownCharsetSettingIsReported) {
  fake.environment.values["VERDAX_CHARSET"] = "latin1";
  // No UTF-8 answer is passed in; the point here is the message on the local screen.
  ChooseCallerCharset(session, false);
  EXPECT_TRUE(OnScreen(" VERDAX_CHARSET latin1 is not cp437, utf8 or auto: auto is used"));
}

TEST_F(DetectionTest, WindowStartingJustBeforeMidnightStillEnds) {
  // Seconds since midnight fall back from 86399 to 0 inside this window. A deadline counted past
  // 86399 would never be reached, so the usual one to two seconds must still hold.
  for (int second : {58, 59}) {
    FakeHost host;
    DoorSession call{host.host};
    host.clock.SetTimeOfDay(23, 59, second, 0.6);
    DetectRipTerminal(call);  // a local logon: nothing is sent or received
    EXPECT_LE(host.clock.MonotonicMs(), 2000) << second;
    EXPECT_GE(host.clock.MonotonicMs(), 1000) << second;
    EXPECT_EQ(call.caller.graphicsMode, "");
  }
}

TEST_F(DetectionTest, CallerWithoutGraphicsIsRefused) {
  // Queued beforehand to answer the "hit Return" pause, after which the program ends and the link
  // is closed.
  fake.link.QueueInput("\r");
  EXPECT_EQ(ExpectEnd([&] { RefuseAsciiCaller(session); }), "caller without graphics");
  EXPECT_EQ(fake.link.sent,
            "  Verdax Does Not support ASCII interface.\n\r"
            "  Try calling with ANSI turned on, or even better yet,\n\r"
            "  download RIPTERM  AND RIP graphcic interface with\n\r"
            "  full mouse and active menu support!!!\n\r\n\r"
            "              ... hit Return ...");
  EXPECT_FALSE(fake.link.open);
  EXPECT_TRUE(OnScreen("  download RIPTERM  AND RIP graphcic interface with"));
  EXPECT_TRUE(OnScreen("              ... hit Return ..."));
}

}  // namespace
}  // namespace verdax::testing
