// An ANSI caller through the real door on a pty: marks an entry, pages and
// quits; the sysop's local screen (the screen dump) shows the same screen.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"

namespace verdax::e2e {
namespace {

constexpr size_t kForcedFlagOffset = 110;  // of record 1 in filebase.dat

TEST(AnsiCallerEndToEnd, MarksPagesAndQuitsWhileTheLocalScreenShowsTheSame) {
  Board board;
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  // Entry 1 of the sample board is forced; an ordinary entry lets the caller quit at once.
  std::string filebase = board.Read("filebase.dat");
  ASSERT_GT(filebase.size(), kForcedFlagOffset);
  filebase[kForcedFlagOffset] = ' ';
  board.Write("filebase.dat", filebase);
  DoorOptions options;
  options.environment["PATH"] = std::string(VERDAX_BINARY_DIR) + ":/usr/bin:/bin";
  DoorProcess door(board, options);

  ASSERT_TRUE(door.ReadUntil(kPrompt, 15000)) << door.ScreenDump();
  ASSERT_TRUE(door.WaitForScreen(kPrompt)) << door.ScreenDump();

  ASSERT_TRUE(door.Write("2\r"));
  ASSERT_TRUE(door.ReadUntil("\x1b[6;5H\x1b[1;36;40m*")) << door.Received();
  ASSERT_TRUE(door.WaitForScreen("<*>  [ 2] House rules, five of them")) << door.ScreenDump();

  ASSERT_TRUE(door.Write("N\r"));
  ASSERT_TRUE(door.ReadUntil("\x1b[5;10H\x1b[1;37;40m14")) << door.Received();
  ASSERT_TRUE(door.ReadUntil("\x1b[5;14H\x1b[1;33;40mSysop notes (level 90: you will be refused)"));
  ASSERT_TRUE(door.WaitForScreen("[14] Sysop notes (level 90: you will be refused)"))
      << door.ScreenDump();
  // The local copy is the caller's page: frame, title, the page's entries, hotkeys.
  const std::string dump = door.ScreenDump();
  EXPECT_NE(dump.find("Calloway's Verdax+ v1.45"), std::string::npos) << dump;
  EXPECT_NE(dump.find("The Verdax Sample Board"), std::string::npos) << dump;
  EXPECT_NE(dump.find("│  < >  [14] Sysop notes (level 90: you will be refused)"),
            std::string::npos) << dump;
  EXPECT_NE(dump.find("│ Last Selected │"), std::string::npos) << dump;
  EXPECT_NE(dump.find("[P]revious Screen           [Q]uit to BBS"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("[ 2]"), std::string::npos) << dump;
  EXPECT_NE(door.Received().find("Calloway's Verdax+ v"), std::string::npos);
  EXPECT_NE(door.Received().find("[P]revious Screen           [Q]uit to BBS"), std::string::npos);

  ASSERT_TRUE(door.Write("Q\r"));
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenDump();
}

}  // namespace
}  // namespace verdax::e2e
