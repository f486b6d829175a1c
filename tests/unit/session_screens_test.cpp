/*
 * Shows the opening and help screens on a fake host and compares the exact bytes sent to the
 * caller with the text left on the local screen. The fixture opens the link and names the caller
 * and the board; tests then write screen files scrambled with ScreenFileKey() and call the display
 * code. The opening screen goes by caller.graphicsMode and the help screen by terminal.ripMode,
 * and a missing file brings a notice. Tests that loop over cases build a host and session for
 * each, so bytes and waits do not carry over.
 */
#include "session/screens.h"

#include <gtest/gtest.h>

#include "session_fixture.h"
#include "terminal/scrambler.h"

namespace verdax::testing {
namespace {

// The files end lines with CR LF, but the caller is expected to get LF CR, so the expected strings
// differ from these texts even where no name is filled in.
constexpr char kAnsiOpening[] = "\x1b[1;33mHello @USER@ from @BBS@\r\nSecond line\r\n";
constexpr char kRipOpening[] = "!|1K|@0000Hi @FIRST@\r\n";
constexpr char kAnsiHelp[] = "Help for @FIRST@\r\n";
// @USER@ is expected to reach the caller unfilled: the RIP help goes out as it is, whereas
// kRipOpening has its name put in.
constexpr char kRipHelp[] = "!|1K\r\n!|@0000@USER@\r\n";

class ScreensTest : public SessionTest {
 protected:
  void SetUp() override {
    OpenLink();
    session.caller.fullName = "John Smith";
    session.caller.firstName = "John";
    session.config.bbsName = "Test Board";
  }
  // The display code unscrambles with the same key, so a file written as plain text would not show
  // as the lines the tests expect.
  void WriteScreen(const std::string& name, const std::string& text) {
    fake.dir.Write(name, ScrambleBytes(text, ScreenFileKey()));
  }
  void WriteAllScreens() {
    WriteScreen(session.openingAnsiFile, kAnsiOpening);
    WriteScreen(session.openingRipFile, kRipOpening);
    WriteScreen(session.helpAnsiFile, kAnsiHelp);
    WriteScreen(session.helpRipFile, kRipHelp);
  }
};

TEST_F(ScreensTest, AnsiCallerGetsTheOpeningScreenAndTheFileStaysScrambled) {
  WriteAllScreens();
  const std::string before = fake.dir.Read(session.openingAnsiFile);
  session.caller.graphicsMode = "GR";
  ShowOpeningScreen(session);
  EXPECT_FALSE(session.terminal.ripMode);
  EXPECT_EQ(fake.link.sent,
            "\x1b[40m\x1b[2J"
            "\x1b[1;33mHello John Smith from Test Board\n\rSecond line\n\r");
  EXPECT_TRUE(OnScreen("Hello John Smith from Test Board"));
  EXPECT_GE(fake.clock.totalWaitedMs, 2000);
  EXPECT_EQ(fake.dir.Read(session.openingAnsiFile), before);
  // The file switches to bright yellow and never resets it, so attribute 7, light grey on black,
  // shows that the local colour was put back.
  EXPECT_EQ(fake.console.Screen().Attribute(), 7);
}

TEST_F(ScreensTest, RipCallerGetsTheRipSceneAndTheSysopTheAnsiCopy) {
  WriteAllScreens();
  session.caller.graphicsMode = "RIP";
  ShowOpeningScreen(session);
  EXPECT_TRUE(session.terminal.ripMode);
  // The exact match also proves that the ANSI copy stays local: the caller gets a RIP reset, then
  // the scene with @FIRST@ filled in.
  EXPECT_EQ(fake.link.sent, "\n\r!|*\n\r!|1K|@0000Hi John\n\r");
  EXPECT_TRUE(OnScreen("Hello John Smith from Test Board"));
}

TEST_F(ScreensTest, RipCallerWithTheAnsiFileMissing) {
  WriteScreen(session.openingRipFile, kRipOpening);
  session.caller.graphicsMode = "RIP";
  ShowOpeningScreen(session);
  EXPECT_EQ(fake.link.sent, "\n\r!|*\n\r!|1K|@0000Hi John\n\r");
  EXPECT_TRUE(OnScreen(" Can't find Opening Screen mx010.001 file!"));
  EXPECT_TRUE(OnScreen(" Hit return or wait for user to hit return. Caller is getting"));
  EXPECT_TRUE(OnScreen(" a nice RIP screen. Stand by....."));
  EXPECT_GE(fake.clock.totalWaitedMs, 3000);
}

TEST_F(ScreensTest, AnsiCallerWithTheOpeningScreenMissingGetsTheTitleNotice) {
  session.caller.graphicsMode = "GR";
  ShowOpeningScreen(session);
  EXPECT_TRUE(OnScreen(" Can't find Opening Screen mx010.001 file!"));
  const std::string& cyan = session.terminal.colours.colourBrightCyanOnBlack;
  EXPECT_TRUE(Sent("\x1b[8;36H" + cyan + "Verdax.\n\r"));  // (80 - 7) / 2
  // Centred like the title: the prompt has 16 characters, and (80 - 16) / 2 = 32. For the title's
  // 7, integer division gives 36.
  EXPECT_TRUE(Sent("\x1b[16;32H" + cyan + "...hit return...\n\r"));
  EXPECT_FALSE(fake.console.tones.empty());
}

TEST_F(ScreensTest, ModesOtherThanTheThreeShowNothing) {
  WriteAllScreens();
  // Modes are matched with case, so gr is not GR; an unknown mode sends nothing but still takes
  // the two-second pause.
  for (const char* mode : {"gr", "", "ANSI"}) {
    SCOPED_TRACE(mode);
    FakeHost host;
    DoorSession call{host.host};
    int16_t irq = 0;
    host.link.OpenPort(1, irq, 8, 0, 2400, 3, 0);
    host.dir.Write("mx010.001", ScrambleBytes(kAnsiOpening, ScreenFileKey()));
    call.caller.graphicsMode = mode;
    ShowOpeningScreen(call);
    EXPECT_EQ(host.link.sent, "");
    EXPECT_EQ(call.terminal.colours.lineEnd, "");  // the colour set was not built
    EXPECT_GE(host.clock.totalWaitedMs, 2000);
  }
}

TEST_F(ScreensTest, NoGraphicsCallerIsRefused) {
  session.caller.graphicsMode = "NG";
  fake.link.QueueInput("\r");
  // ExpectEnd also checks for kExitNormal, so a refusal counts as a normal end of the program.
  EXPECT_EQ(ExpectEnd([&] { ShowOpeningScreen(session); }), "caller without graphics");
  EXPECT_TRUE(Sent("  Verdax Does Not support ASCII interface.\n\r"));
  EXPECT_FALSE(fake.link.open);
}

// Enter pressed as soon as the help screen's prompt shows, while its last
// lines are still on their way, answers it; a key from before it does not.
TEST_F(ScreensTest, EnterPressedWhileTheHelpScreenIsDrawnIsKept) {
  std::string help = "Help for @FIRST@\r\nPress Enter to go back\r\n";
  for (int line = 1; line <= 20; ++line) help += "line " + std::to_string(line) + "\r\n";
  WriteScreen(session.helpAnsiFile, help);
  // The help screen needs a colour set built beforehand; ShowOpeningScreen builds its own.
  BuildColourSet(session.terminal.colours);
  fake.link.pending = "x";
  fake.link.ArriveAt(200, "\r");
  // A lost Enter leaves the door waiting, and the caller hangs up.
  EXPECT_NO_THROW(ShowHelpScreen(session));
  EXPECT_TRUE(fake.link.script.empty());
  EXPECT_EQ(fake.link.sent.find('x'), std::string::npos);  // not echoed
  EXPECT_TRUE(OnScreen("line 20"));
}

TEST_F(ScreensTest, HelpScreens) {
  struct Case {
    const char* name;
    bool ripMode;
    bool filesPresent;
    std::string sent;         // exact bytes to the caller ("" = only checked by parts)
    const char* localText;
  };
  const Case cases[] = {
      {"ansi", false, true, "\x1b[40m\x1b[2JHelp for John\n\r", "Help for John"},
      {"rip", true, true, "\n\r!|*\n\r!|1K\n\r!|@0000@USER@\n\r", "Help for John"},
      {"ansi missing", false, false, "", " Can't find HELP DAT mx030.003 file!"},
      {"rip missing", true, false, "\n\r!|*\n\r", " Can't find HELP Data mx040.004 file!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    DoorSession call{host.host};
    int16_t irq = 0;
    host.link.OpenPort(1, irq, 8, 0, 2400, 3, 0);
    call.caller.firstName = "John";
    BuildColourSet(call.terminal.colours);
    call.terminal.ripMode = c.ripMode;
    if (c.filesPresent) {
      host.dir.Write("mx030.003", ScrambleBytes(kAnsiHelp, ScreenFileKey()));
      host.dir.Write("mx040.004", ScrambleBytes(kRipHelp, ScreenFileKey()));
    }
    host.link.QueueInput("\r");
    ShowHelpScreen(call);
    const std::string screen = host.console.ScreenText();
    EXPECT_NE(screen.find(c.localText), std::string::npos) << screen;
    if (!c.sent.empty()) {
      EXPECT_EQ(host.link.sent.substr(0, c.sent.size()), c.sent);
    }
    if (!c.filesPresent && !c.ripMode) {
      EXPECT_NE(host.link.sent.find("Verdax.\n\r"), std::string::npos);  // the notice reaches the caller
      EXPECT_NE(host.link.sent.find("\x1b[16;32H"), std::string::npos);
    }
    // With neither file there the sysop gets two notices, the table's for the RIP file and this
    // one for the ANSI copy.
    if (!c.filesPresent && c.ripMode) {
      EXPECT_NE(screen.find(" Can't find HELP Data mx030.003 file!"), std::string::npos);
    }
    EXPECT_TRUE(host.link.open);  // returned after the answer
  }
}

}  // namespace
}  // namespace verdax::testing
