// A RIPscrip caller through the real door on a pty: the terminal answers the
// RIP query, gets the RIP selection screen (the ANSI one stays local), and the
// host texts of its clicks mark entries of the page shown. A SyncTERM-like
// caller over telnet keeps RIP on through a whole call.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e_support.h"
#include "syncterm_like.h"
#include "telnet_caller.h"

namespace verdax::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kLineEnd = "\n\r";
constexpr const char* kLocalPrompt = "Mark the files you want to download or choose from below :>";
const std::string kHeaderStart =
    kLineEnd + "!|1K|*|w0015271610|Y02000400|1BAK71020PVK03000F0F080700000F070000AK" + kLineEnd;
const std::string kMarkedStyle = "!|1B0Y060200LC02000F0B010900000F0900000Y";

// The marked colouring, then the mark bar of the entry's list row.
std::string MarkIndicator(const std::string& markBar) {
  return kLineEnd + kMarkedStyle + kLineEnd + markBar + kLineEnd;
}

class RipCallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
    // verdax-sz on PATH, so the start-up finds the protocol program at once.
    options.environment["PATH"] = std::string(VERDAX_BINARY_DIR) + ":/usr/bin:/bin";
  }

  Board board;
  DoorOptions options;
};

TEST_F(RipCallerTest, AnsweringTheQueryGivesTheRipScreenAndClicksMarkEntries) {
  DoorProcess door(board, options);

  // The sample board is no Wildcat board, so the door asks the terminal.
  ASSERT_TRUE(door.ReadUntil("\x1b[!" + kLineEnd, 15000)) << door.ScreenDump();
  ASSERT_TRUE(door.Write("RIPSCRIP015400"));
  ASSERT_TRUE(door.ReadUntil("\x1b[2!" + kLineEnd)) << door.Received();

  ASSERT_TRUE(door.ReadUntil(kHeaderStart, 10000)) << door.Received();
  ASSERT_TRUE(door.ReadUntil("!|1U6X0A00000000<>The Verdax Sample Board<>" + kLineEnd));
  ASSERT_TRUE(door.ReadUntil("!|1U050A00000000<>Verdax+ v1.45<>" + kLineEnd));
  ASSERT_TRUE(door.ReadUntil("!|1U767F00000000<>13<>" + kLineEnd)) << door.Received();
  ASSERT_TRUE(door.WaitForScreen(kLocalPrompt)) << door.ScreenDump();
  // The ANSI screen is the sysop's alone.
  EXPECT_EQ(door.Received().find("Mark the files"), std::string::npos);
  EXPECT_EQ(door.Received().find("\x1b[19;3H"), std::string::npos);

  // A click on row 7 sends "7" CR: entry 7 is chosen and marked.
  ASSERT_TRUE(door.Write("7\r"));
  ASSERT_TRUE(door.ReadUntil("!|1U0T4K00000000<>Name: CHESS.PGN<>")) << door.Received();
  ASSERT_TRUE(door.ReadUntil(MarkIndicator("!|1U794B00000000<><>"))) << door.Received();
  ASSERT_TRUE(door.WaitForScreen("<*>  [ 7]")) << door.ScreenDump();

  // Row 10's region sends "10" CR CR; entry 10 is on page 1.
  ASSERT_TRUE(door.Write("10\r\r"));
  ASSERT_TRUE(door.ReadUntil("!|1U0T4K00000000<>Name: CP437.TXT<>")) << door.Received();
  ASSERT_TRUE(door.ReadUntil(MarkIndicator("!|1U795W00000000<><>"))) << door.Received();
  ASSERT_TRUE(door.WaitForScreen("<*>  [10]")) << door.ScreenDump();

  // The Next Menu button: page 2, drawn afresh.
  ASSERT_TRUE(door.Write("N\r"));
  ASSERT_TRUE(door.ReadUntil(kHeaderStart)) << door.Received();
  ASSERT_TRUE(door.ReadUntil("!|1U767F00000000<>26<>" + kLineEnd)) << door.Received();
  ASSERT_TRUE(door.WaitForScreen("[14]")) << door.ScreenDump();

  // On page 2, "10" is an entry of another page: not taken, the page is redrawn.
  const size_t before = door.Received().size();
  ASSERT_TRUE(door.Write("10\r\r"));
  ASSERT_TRUE(door.ReadUntil(kHeaderStart)) << door.Received();
  ASSERT_TRUE(door.ReadUntil("!|1U767F00000000<>26<>" + kLineEnd)) << door.Received();
  const std::string redraw = door.Received().substr(before);
  EXPECT_EQ(redraw.find("!|1U0T4K00000000<>Name: "), std::string::npos);
  EXPECT_EQ(redraw.find("!|1U795W00000000<><>"), std::string::npos);
  EXPECT_EQ(redraw.find(kMarkedStyle), std::string::npos);

  door.CloseCaller();
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenDump();
}

// The stand-in answers as SyncTERM was seen to, RIP off for good included:
// a handshake that sent ESC [ 1 ! would leave it showing the scenes as text.
TEST(SynctermLike, AnswersTheProbeAndTheQueryAndTakesRipOffForGood) {
  SynctermLike on;
  on.Feed("\r\xe2\xa3\xbf\x1b[6n\r   \r\x1b[!\n\r!|1K|*\n\r");
  EXPECT_EQ(on.TakeReplies(), "\x1b[1;4RRIPSCRIP015410");
  EXPECT_EQ(on.ripLinesDrawn(), 1);

  SynctermLike off;
  off.Feed("\x1b[1!\n\r\x1b[!\n\r\x1b[2!\n\r!|1K|*\n\r");
  EXPECT_EQ(off.TakeReplies(), "RIPSCRIP015410");  // answered, yet RIP stays off
  EXPECT_FALSE(off.ripOn());
  EXPECT_EQ(off.ripLinesAsText(), 1);
}

// A hot key sends its button's host text while the button is shown (the
// reset and the kill of mouse fields take the buttons away); a click on an
// entry's region its number and CRs; Enter a CR.
TEST(SynctermLike, KeysAndClicksSendTheButtonsHostTexts) {
  SynctermLike syncterm;
  syncterm.Feed("\n\r!|1U0H2M00002600<>Next Menu ( More Files )<>N^M\n\r"
                "!|1U8O5W00000000<>Code page 437 table<>|1M097456HA5Z100000010^M^M\n\r");
  EXPECT_EQ(syncterm.Key('N'), "N\r");
  EXPECT_EQ(syncterm.Key('P'), "P");
  EXPECT_EQ(syncterm.Key('\r'), "\r");
  EXPECT_EQ(syncterm.Click("10"), "10\r\r");
  syncterm.Feed("!|1K|*\n\r");
  EXPECT_EQ(syncterm.Key('N'), "N");
  EXPECT_EQ(syncterm.Click("10"), "");
}

// Keys as SyncTERM sends them while the door draws: N (its button's N CR),
// Enter, P, Enter, 3, Enter, together, 0.1 ms, 1 ms and 30 ms apart; and a
// click on entry 10 (10 CR CR) byte by byte. Each key answers the prompt
// that follows it: page 2, page 1, entry 3 marked, entry 10 marked, and no
// page is drawn twice.
TEST_F(RipCallerTest, SynctermKeysTypedAheadAnswerThePromptsInOrder) {
  for (const int gapUs : {0, 100, 1000, 30000}) {
    SCOPED_TRACE(gapUs);
    Board own;
    std::string problem;
    ASSERT_TRUE(PrepareSampleBoard(own, &problem)) << problem;
    const int port = FreeTcpPort();
    ASSERT_GT(port, 0);
    DoorOptions telnet = options;
    telnet.caller = CallerSide::kNone;
    telnet.environment["VERDAX_COM1"] = "telnet:listen:127.0.0.1:" + std::to_string(port);
    DoorProcess door(own, telnet);
    const int line = ConnectTcp(port, 15000);
    ASSERT_GE(line, 0) << door.ScreenDump();
    TelnetCaller caller(line);
    SynctermLike syncterm;
    caller.AnswerAs(syncterm);
    ASSERT_TRUE(caller.ReadUntil("!|1U767F00000000<>13<>" + kLineEnd, 15000)) << caller.Received();
    ASSERT_TRUE(door.WaitForScreen(kLocalPrompt)) << door.ScreenDump();

    const size_t before = caller.Received().size();
    // Each key as the terminal has it when pressed: a hot key of a button
    // that is being drawn again goes as a plain key.
    std::string together;
    for (const char key : std::string("N\rP\r3\r")) {
      if (gapUs == 0) {
        together += syncterm.Key(key);
        continue;
      }
      caller.Send(syncterm.Key(key));
      usleep(static_cast<useconds_t>(gapUs));
    }
    if (gapUs == 0) caller.Send(together);
    ASSERT_TRUE(caller.ReadUntil(MarkIndicator("!|1U792700000000<><>"), 15000))
        << caller.Received();
    ASSERT_TRUE(door.WaitForScreen("<*>  [ 3]", 15000)) << door.ScreenDump();
    const std::string click = syncterm.Click("10");
    ASSERT_EQ(click, "10\r\r");
    for (const char byte : click) caller.Send(std::string(1, byte));
    ASSERT_TRUE(caller.ReadUntil(MarkIndicator("!|1U795W00000000<><>"), 15000))
        << caller.Received();
    ASSERT_TRUE(door.WaitForScreen("<*>  [10]", 15000)) << door.ScreenDump();
    EXPECT_NE(door.ScreenDump().find("[ 1]"), std::string::npos) << door.ScreenDump();

    // Page 2 and page 1 again: two redraws, and none for a line end.
    std::string sent = caller.Received().substr(before);
    int redraws = 0;
    for (size_t at = sent.find(kHeaderStart); at != std::string::npos;
         at = sent.find(kHeaderStart, at + 1))
      ++redraws;
    EXPECT_EQ(redraws, 2);
    caller.Close();
    EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenDump();
  }
}

// SyncTERM on a board that runs the handshake: found as RIP, every scene
// drawn as RIP from the first to the last (a click, Download, the ZMODEM
// batch, the redraw after it, Quit), never a scene as text.
TEST_F(RipCallerTest, SynctermCallerGetsRipScenesThroughAWholeCall) {
  ASSERT_TRUE(fs::exists("/usr/bin/rz")) << "lrzsz is not installed";
  fs::create_directories(board.path() / "recv");
  const int port = FreeTcpPort();
  ASSERT_GT(port, 0);
  options.caller = CallerSide::kNone;
  options.environment["VERDAX_COM1"] = "telnet:listen:127.0.0.1:" + std::to_string(port);
  DoorProcess door(board, options);
  const int line = ConnectTcp(port, 15000);
  ASSERT_GE(line, 0) << door.ScreenDump();
  TelnetCaller caller(line);
  SynctermLike syncterm;
  caller.AnswerAs(syncterm);

  ASSERT_TRUE(caller.ReadUntil("\x1b[2!" + kLineEnd, 15000)) << caller.Received();
  ASSERT_TRUE(caller.ReadUntil(kHeaderStart, 10000)) << caller.Received();
  ASSERT_TRUE(caller.ReadUntil("!|1U767F00000000<>13<>" + kLineEnd, 10000)) << caller.Received();
  ASSERT_TRUE(door.WaitForScreen(kLocalPrompt)) << door.ScreenDump();
  EXPECT_TRUE(syncterm.ripOn());

  caller.Send("2\r");  // row 2's region
  ASSERT_TRUE(caller.ReadUntil("!|1U0T4K00000000<>Name: RULES.TXT<>", 10000)) << caller.Received();
  ASSERT_TRUE(caller.ReadUntil(MarkIndicator("!|1U791O00000000<><>"), 10000));
  ASSERT_TRUE(door.WaitForScreen("<*>  [ 2]")) << door.ScreenDump();
  caller.Send("D\r");
  ASSERT_TRUE(caller.ReadUntil("Hit Return to Begin Transfer.", 10000)) << caller.Received();
  ASSERT_TRUE(door.WaitForScreen("Hit Return to Begin Transfer.")) << door.ScreenDump();
  caller.Send("\r");
  ASSERT_EQ(caller.ReceiveWithRz(board.path() / "recv", 60000), 0) << door.ScreenDump();
  EXPECT_EQ(board.Read("recv/RULES.TXT"), board.Read("FILES/RULES.TXT"));

  ASSERT_TRUE(caller.ReadUntil(kHeaderStart, 15000)) << caller.Received();
  ASSERT_TRUE(door.WaitForScreen(kLocalPrompt, 15000)) << door.ScreenDump();
  caller.Send("Q\r");
  EXPECT_EQ(door.WaitExit(15000), 0) << door.ScreenDump();
  EXPECT_TRUE(syncterm.ripOn());
  EXPECT_GT(syncterm.ripLinesDrawn(), 100);
  EXPECT_EQ(syncterm.ripLinesAsText(), 0);
}

}  // namespace
}  // namespace verdax::e2e
