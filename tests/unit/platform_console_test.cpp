/*
 * Checks the sysop's console from key bytes to drawn screen without needing a real terminal. Byte
 * sequences are decoded into PC keys. A ScreenBuffer becomes a frame that the renderer turns into
 * escape sequences, while HostConsole writes its screen as UTF-8 text to a dump file. Renderer and
 * console both remember what they last put out, so the order of calls within those tests matters.
 * The rest covers the claim on a terminal, the lamps on row 25 and the rule that tells whether a
 * caller's link is a given device.
 */
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/console/console_terminal.h"
#include "platform/cp437.h"
#include "platform/console/host_console.h"
#include "platform/host_factories.h"
#include "platform/console/key_decoder.h"
#include "memory_host.h"
#include "platform/console/screen_dump.h"
#include "platform/console/terminal_claim.h"
#include "platform/console/terminal_renderer.h"

namespace verdax {
namespace {

// An extended PC key is a zero byte followed by a scan code. The brace list keeps that zero, where
// a C string would end at it: Ext(72), cursor up, has length 2.
std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// --- keys ---

TEST(KeyDecoderTest, TerminalBytesBecomePcKeys) {
  struct Case {
    std::string bytes;
    std::string key;
    // Bytes to drop from the front of the input; the rest is left for the next call. "ab" gives
    // "a" and 1, so "b" is still to be decoded. An empty key with a count above 0 means the bytes
    // were swallowed.
    size_t consumed;
  };
  const Case cases[] = {
      {"a", "a", 1},
      {"\r", "\r", 1},
      {"\x7f", "\b", 1},
      {"\b", "\b", 1},
      {"\t", "\t", 1},
      {"\x1b[A", Ext(72), 3},
      {"\x1b[B", Ext(80), 3},
      {"\x1b[C", Ext(77), 3},
      {"\x1b[D", Ext(75), 3},
      {"\x1bOA", Ext(72), 3},
      {"\x1b[1;5D", Ext(75), 6},
      {"\x1b[H", Ext(71), 3},
      {"\x1b[F", Ext(79), 3},
      {"\x1b[1~", Ext(71), 4},
      {"\x1b[4~", Ext(79), 4},
      {"\x1b[2~", Ext(82), 4},
      {"\x1b[3~", Ext(83), 4},
      {"\x1b[5~", Ext(73), 4},
      {"\x1b[6~", Ext(81), 4},
      {"\x1bOP", Ext(59), 3},
      {"\x1bOS", Ext(62), 3},
      {"\x1b[11~", Ext(59), 5},
      {"\x1b[15~", Ext(63), 5},
      {"\x1b[21~", Ext(68), 5},
      {"\x1b[23~", Ext(133), 5},
      {"\x1b[24~", Ext(134), 5},
      {"\x1b[24;2~", Ext(134), 7},
      {"\x1b[[A", Ext(59), 4},
      {"\x1b[[E", Ext(63), 4},
      {"\x1bx", "\x1b", 1},                 // Alt+x: Escape first, then x
      {"\x1b[99~", "", 5},                  // unknown: swallowed
      {"\x1b[200~paste", "", 6},            // bracketed-paste marker: swallowed
      {"\xe2\x95\x94", "\xc9", 3},          // a typed box corner is its CP437 byte
      {"\xe2\x82\xac", "", 3},              // no CP437 glyph: dropped
      {"\x80", "", 1},
      {"ab", "a", 1},
      {"\x1b[A\x1b[B", Ext(72), 3},
  };
  for (const Case& c : cases) {
    // With true, more bytes may still follow. These cases give the same result regardless, since
    // each starts with something already complete.
    const DecodedKey decoded = DecodeKey(c.bytes, true);
    EXPECT_EQ(decoded.key, c.key) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.consumed, c.consumed) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, UnfinishedSequencesWaitUnlessNothingMoreCanCome) {
  // Each entry stops inside an escape sequence or a UTF-8 character. While more may come, 0 bytes
  // are consumed so that the caller keeps them and tries again. With false they are all taken at
  // once, or the input would stay stuck on them.
  const std::string partial[] = {"\x1b", "\x1b[", "\x1b[2", "\x1b[1;", "\x1bO", "\xe2\x95"};
  for (const std::string& bytes : partial) {
    EXPECT_EQ(DecodeKey(bytes, true).consumed, 0u) << testing::PrintToString(bytes);
    const DecodedKey taken = DecodeKey(bytes, false);
    EXPECT_EQ(taken.consumed, bytes.size()) << testing::PrintToString(bytes);
  }
  EXPECT_EQ(DecodeKey("\x1b", false).key, "\x1b");  // a lone Escape
  EXPECT_EQ(DecodeKey("", false).consumed, 0u);
}

// --- code page ---

TEST(Cp437Test, BoxAndControlGlyphs) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xBA, "║"}, {0xC8, "╚"}, {0xBC, "╝"},
      {0xDA, "┌"}, {0xC4, "─"}, {0xB3, "│"}, {0xC5, "┼"}, {0xDB, "█"}, {0xB0, "░"},
      {0x1B, "←"}, {0x00, " "}, {0x0D, "♪"}, {0x7F, "⌂"}, {'A', "A"},  {0x81, "ü"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUtf8(c.byte), c.utf8) << int(c.byte);
  EXPECT_EQ(Cp437TextToUtf8("\xc9\xcd\xbb"), "╔═╗");
}

TEST(Cp437Test, EveryGlyphLeadsBackToItsByte) {
  // Byte 0 is left out because it is drawn as a blank, the same glyph as byte 0x20, so it has no
  // way back. The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would
  // not end.
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(static_cast<uint8_t>(byte))), byte);
  }
}

// --- drawing on a terminal ---

TEST(TerminalRendererTest, AttributesBecomeTerminalColours) {
  struct Case {
    uint8_t attribute;
    const char* sgr;
  };
  // The low four bits are the foreground, the next three the background and the top bit blinks.
  // The PC numbers blue 1 and red 4, the terminal the other way round. So 0x8C is blink,
  // background 0 and foreground 12 (bright red), giving 91, 40 and 5.
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x1F, "\x1b[0;97;44m"}, {0x1E, "\x1b[0;93;44m"},
      {0x1B, "\x1b[0;96;44m"},   {0x04, "\x1b[0;31;40m"}, {0x06, "\x1b[0;33;40m"},
      {0x8C, "\x1b[0;91;40;5m"}, {0x70, "\x1b[0;30;47m"},
  };
  for (const Case& c : cases) EXPECT_EQ(AttributeToSgr(c.attribute), c.sgr) << int(c.attribute);
}

TEST(TerminalRendererTest, OnlyChangedCellsAreRedrawn) {
  ScreenBuffer screen;
  TerminalRenderer renderer;
  // The screen has 25 x 80 = 2000 cells, so a full redraw needs more bytes than that.
  EXPECT_GT(renderer.Render(FrameOf(screen)).size(), 2000u);  // first frame: everything
  EXPECT_EQ(renderer.Render(FrameOf(screen)), "");

  screen.Locate(3, 5);
  screen.SetAttribute(0x1E);
  screen.Print("\xc9");
  // One changed cell costs a move to it, its colour and its glyph. The last move puts the
  // terminal's cursor where the screen's cursor is, one column on after Print.
  EXPECT_EQ(renderer.Render(FrameOf(screen)), "\x1b[3;5H\x1b[0;93;44m╔\x1b[3;6H");

  screen.Locate(10, 1);
  // No cell changed, so the cursor move goes out alone, without a colour.
  EXPECT_EQ(renderer.Render(FrameOf(screen)), "\x1b[10;1H");

  // Invalidate makes the renderer forget what the terminal shows, so even an unchanged screen is
  // sent in full.
  renderer.Invalidate();
  EXPECT_GT(renderer.Render(FrameOf(screen)).size(), 2000u);
}

TEST(TerminalRendererTest, AnEscapeFromTheCallerIsDrawnAsAGlyph) {
  ScreenBuffer screen;
  TerminalRenderer renderer;
  (void)renderer.Render(FrameOf(screen));
  screen.Print("\x1b[2J\x07\x9b");  // echoed caller bytes go through Print
  // Sent raw, the Escape sequence would clear the sysop's terminal. Here the six bytes fill six
  // cells, which leaves the cursor in column 7.
  EXPECT_EQ(renderer.Render(FrameOf(screen)), "\x1b[1;1H\x1b[0;37;40m←[2J•¢\x1b[1;7H");
}

// --- the screen dump and the console without a terminal ---

class ScreenDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture that run side by side don't
    // share a dump.
    directory = std::filesystem::temp_directory_path() /
                ("verdax-dump-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory);
    dump = (directory / "screen.txt").string();
  }
  void TearDown() override { std::filesystem::remove_all(directory); }
  std::string ReadDump() const {
    std::ifstream in(dump, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path directory;
  std::string dump;
};

TEST_F(ScreenDumpTest, PresentWritesTwentyFiveLinesOfUtf8WhenTheScreenChanged) {
  HostConsole console({nullptr, dump, false});
  console.Screen().WriteDirect("User: \xc9\xcd\xbb", 1, 1, 31);
  console.PrintThroughDos("\x1b[3;2H\x1b[1;33mHello");
  console.Present();
  // Trailing blanks are cut from each row, but empty rows keep their newline: three rows written
  // out here plus 22 more make 25.
  const std::string expected = "User: ╔═╗\n\n Hello\n" + std::string(22, '\n');
  EXPECT_EQ(ReadDump(), expected);
  EXPECT_FALSE(std::filesystem::exists(dump + ".tmp"));

  // Nothing changed: the file is left alone.
  std::filesystem::remove(dump);
  // The dump was deleted first, so a needless write would show up as the file coming back.
  console.Present();
  EXPECT_FALSE(std::filesystem::exists(dump));

  // PrintThroughDos and Print share one cursor, so the mark lands right after "Hello" and makes
  // the screen differ from the last dump.
  console.Screen().Print("!");
  console.Present();
  EXPECT_NE(ReadDump().find(" Hello!\n"), std::string::npos);

  std::filesystem::remove(dump);
  console.Shutdown();  // the last screen, changed or not
  EXPECT_NE(ReadDump().find(" Hello!\n"), std::string::npos);
}

TEST_F(ScreenDumpTest, AnUnwritableDumpLosesNothingElse) {
  // The directory "missing" is not created, so the dump can't be opened; the console has to carry
  // on with its screen intact.
  HostConsole console({nullptr, (directory / "missing" / "screen.txt").string(), false});
  console.Screen().Print("x");
  console.Present();
  console.Shutdown();
  EXPECT_EQ(console.Screen().RowText(1)[0], 'x');
}

// What the door writes to standard error while it runs, for two consoles:
// one whose standard error is the caller's line stays silent.
std::string StandardErrorOf(bool standardErrorIsCaller) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "pipe failed";
  const int saved = dup(2);
  dup2(pipeEnds[1], 2);
  {
    // The inner block destroys the console while descriptor 2 still leads to the pipe, so output
    // from its destructor would be caught too.
    HostConsole console({nullptr, "", true, standardErrorIsCaller});
    console.ReportToStandardError("verdax: cannot write userlog.txt: No space left on device");
  }
  // Both write ends, descriptor 2 and pipeEnds[1], must be gone before the read loop. Read reports
  // the end of a pipe once no writer is left; with one open the loop would block forever.
  dup2(saved, 2);
  close(saved);
  close(pipeEnds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  close(pipeEnds[0]);
  return text;
}

TEST(StandardErrorTest, ReportsNeverReachTheCallersLine) {
  EXPECT_EQ(StandardErrorOf(false), "verdax: cannot write userlog.txt: No space left on device\n");
  EXPECT_EQ(StandardErrorOf(true), "");
}

TEST_F(ScreenDumpTest, ConsoleNoneKeepsTheScreenInMemory) {
  MapEnvironment environment;
  environment.values["VERDAX_CONSOLE"] = "none";
  environment.values["VERDAX_SCREEN_DUMP"] = dump;
  auto console = MakeHostConsole(environment);
  EXPECT_EQ(console->KeyboardDescriptor(), -1);
  EXPECT_FALSE(console->KeyWaiting());
  console->SetNumLock(true);
  console->SetCapsLock(false);
  EXPECT_TRUE(console->NumLockIsOn());
  EXPECT_FALSE(console->CapsLockIsOn());
  console->Sound(440);
  console->NoSound();
  console->Screen().Print("memory");
  console->Present();
  EXPECT_EQ(ReadDump().substr(0, 7), "memory\n");
}

// One door at a time claims a terminal; the claim outlives nothing but its
// descriptor, and the modes it keeps serve the next door only while the
// terminal still has the raw modes the last one left.
TEST_F(ScreenDumpTest, ATerminalIsClaimedByOneDoorAtATime) {
  const std::string place = directory.string();
  const uint64_t device = makedev(136, 77);
  TerminalClaim first = ClaimTerminal(place, device);
  ASSERT_GE(first.fd, 0);
  EXPECT_FALSE(first.busy);
  // Both claims come from this one process, so the lock has to conflict between descriptors. A
  // lock owned by the process, such as a plain fcntl record lock, would let the second claim
  // through.
  const TerminalClaim second = ClaimTerminal(place, device);
  EXPECT_EQ(second.fd, -1);
  EXPECT_TRUE(second.busy);
  const TerminalClaim other = ClaimTerminal(place, makedev(136, 78));  // another terminal
  EXPECT_GE(other.fd, 0);
  close(other.fd);

  termios cooked{}, raw{};
  cooked.c_lflag = ICANON | ECHO | ISIG;
  raw.c_lflag = ISIG;
  termios found{};
  EXPECT_FALSE(UnrestoredModes(first.fd, raw, found));  // nothing kept yet
  RecordModes(first.fd, cooked, raw);
  // Closing the descriptor releases the claim, as the death of a process would, but the recorded
  // modes stay in the file for the next door.
  close(first.fd);  // killed before it put the modes back

  const TerminalClaim next = ClaimTerminal(place, device);
  ASSERT_GE(next.fd, 0);
  // The recorded modes are handed out if the terminal's present modes match the recorded raw ones.
  // Cooked modes don't match, so there is nothing to restore.
  EXPECT_FALSE(UnrestoredModes(next.fd, cooked, found));  // someone put them back already
  ASSERT_TRUE(UnrestoredModes(next.fd, raw, found));
  EXPECT_EQ(found.c_lflag, cooked.c_lflag);
  // Once cleared, the same raw modes no longer match, so a later door can't bring back outdated
  // settings.
  ClearRecordedModes(next.fd);
  EXPECT_FALSE(UnrestoredModes(next.fd, raw, found));
  close(next.fd);

  // A claim file that is not the user's own regular file claims nothing.
  std::filesystem::remove(directory / ("verdax-console-" + std::to_string(geteuid()) + "-136-77"));
  // The claim file's name is made of the user id and the device's major and minor numbers. The
  // real file had to go first, as a link can't be created over an existing name.
  std::filesystem::create_symlink("/dev/null", directory / ("verdax-console-" +
                                                            std::to_string(geteuid()) + "-136-77"));
  const TerminalClaim linked = ClaimTerminal(place, device);
  EXPECT_EQ(linked.fd, -1);
  // Not busy tells this failure apart from a terminal that another door holds, though both give
  // descriptor -1.
  EXPECT_FALSE(linked.busy);
}

TEST(LampRowTest, FitsOnRow25) {
  EXPECT_LE(LampRowText(true, true).size(), 40u);
  EXPECT_NE(LampRowText(true, false).find("NUM on"), std::string::npos);
  EXPECT_NE(LampRowText(false, true).find("CAPS on"), std::string::npos);
}

// Row 25 also carries the transfer's result: the lamps never cover its text.
TEST(LampRowTest, LampsTakeOnlyTheBlankEndOfRow25) {
  struct Case {
    size_t textLength;
    std::string lampsEnd;  // what the row ends with; empty: the lamps give way
  };
  // The long form ends in two blanks and the short one in a single blank, which shows which was
  // chosen. Of 80 columns, 47 characters leave 33, enough for the long form; 48 leave 32, so the
  // short one is used. It still fits in the 18 left by 62, but not in 17.
  const Case cases[] = {
      {0, "CAPS on  "}, {40, "CAPS on  "}, {47, "CAPS on  "}, {48, " CAPS on "},
      {60, " CAPS on "}, {62, " CAPS on "}, {63, ""}, {80, ""}};
  for (const Case& c : cases) {
    ScreenBuffer screen;
    const std::string text(c.textLength, 'x');
    screen.WriteDirect(text, 25, 1, 0x1f);
    ScreenFrame frame = FrameOf(screen);
    OverlayLampRow(frame, false, true);
    std::string row;
    for (int column = 1; column <= kScreenColumns; ++column) {
      // Cells are stored row by row from index 0, while rows and columns count from 1: row 25,
      // column 1 is cell 24 x 80 = 1920.
      row += static_cast<char>(frame.cells[(kScreenRows - 1) * kScreenColumns + column - 1].character);
    }
    SCOPED_TRACE(c.textLength);
    EXPECT_EQ(row.substr(0, c.textLength), text);
    if (c.lampsEnd.empty()) {
      EXPECT_EQ(row.find("CAPS"), std::string::npos);
    } else {
      EXPECT_TRUE(row.ends_with(c.lampsEnd)) << row;
      // At least one blank parts the text from the lamps.
      EXPECT_EQ(row[c.textLength], ' ');
    }
  }
}

// --- whether the caller link is a given device ---

TEST(CallerLinkRuleTest, SettingsThatNameTheDevice) {
  const DeviceIdentity null = PathIdentity("/dev/null");
  // An invalid identity matches no setting, so without this check the false cases below would pass
  // for the wrong reason.
  ASSERT_TRUE(null.valid);
  struct Case {
    std::vector<std::string> settings;
    bool uses;
  };
  // One matching setting is enough, wherever it stands in the list. Network addresses, malformed
  // descriptor numbers and missing paths count as no match and must not raise an error.
  const Case cases[] = {
      {{"/dev/null"}, true},
      {{"/dev/zero", "/dev/null"}, true},
      {{"/dev/zero"}, false},
      {{"connect:127.0.0.1:2000", "telnet:listen:2323", "fd:notanumber", "fd:"}, false},
      {{"/no/such/device"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinkUsesDevice(c.settings, null), c.uses) << testing::PrintToString(c.settings);
  }
  EXPECT_FALSE(LinkUsesDevice({"/dev/null"}, DeviceIdentity{}));
}

// An unset port opens nothing, so only the ports that are set count.
TEST(CallerLinkRuleTest, OnlyTheComPortsThatAreSetAreConsidered) {
  MapEnvironment environment;
  environment.values["VERDAX_COM2"] = "telnet:stdio";
  environment.values["VERDAX_COM4"] = "/dev/ttyUSB0";
  std::vector<std::string> settings = CallerLinkSettings(environment);
  // The min keeps resize from padding a short list with empty strings, so a missing setting shows
  // up plainly in the comparison.
  settings.resize(std::min<size_t>(settings.size(), 2));  // VERDAX_PORT_* of the process may follow
  EXPECT_EQ(settings, (std::vector<std::string>{"telnet:stdio", "/dev/ttyUSB0"}));
}

}  // namespace
}  // namespace verdax
