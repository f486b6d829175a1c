// vxsetup try on a terminal of its own: the door runs as a local logon on a
// scratch copy of the board, F12 lifts the forced file so Q lets the caller
// go, and the board's own files are as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "e2e_support.h"
#include "local_logon.h"

namespace verdax::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kF12 = "\x1b[24~";

TEST(TryEndToEnd, ALocalLogonOnAScratchCopyThatLeavesTheBoardAsItWas) {
  Board board;
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  const std::string doorSys = board.Read("DOOR.SYS");
  const std::string catalogue = board.Read("filebase.dat");
  Board scratch;
  LocalLogonOnPty tried({VERDAX_BINARY_DIR "/vxsetup", "--dir", board.path().string(), "try",
                         "--name", "Ann Caller", "--level", "95"},
                        board.path(), scratch.path());
  ASSERT_TRUE(tried.Started());
  ASSERT_TRUE(tried.WaitForScreen(kPrompt, 30)) << tried.Output();
  EXPECT_NE(tried.Screen().find("Ann Caller"), std::string::npos) << tried.Screen();
  // Entry 14 needs level 90: this caller may mark it.
  ASSERT_TRUE(tried.Type("N\r"));
  ASSERT_TRUE(tried.WaitForScreen("[14] Sysop notes", 20)) << tried.Screen();
  ASSERT_TRUE(tried.Type("14"));
  ASSERT_TRUE(tried.WaitForScreen("<*>  [14]", 20)) << tried.Screen();
  // The forced file is still to take: F12 lifts it, then Q leaves.
  ASSERT_TRUE(tried.Type(kF12));
  ASSERT_TRUE(tried.Type("Q\r"));
  EXPECT_EQ(tried.WaitExit(20), 0) << tried.Screen() << tried.Output();
  EXPECT_NE(tried.Output().find("The try has ended"), std::string::npos) << tried.Output();

  EXPECT_EQ(board.Read("DOOR.SYS"), doorSys);
  EXPECT_EQ(board.Read("filebase.dat"), catalogue);
  EXPECT_FALSE(board.Exists("forced.dat"));
  EXPECT_FALSE(board.Exists("userlog.txt"));
  // The scratch board is gone again.
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind("vxsetup-try-", 0), std::string::npos)
        << entry.path();
  }
}

// A closed terminal ends the door, and the scratch board goes all the same.
TEST(TryEndToEnd, AHangUpEndsTheDoorAndTheScratchBoardIsRemoved) {
  Board board;
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  Board scratch;
  LocalLogonOnPty tried({VERDAX_BINARY_DIR "/vxsetup", "--dir", board.path().string(), "try"},
                        board.path(), scratch.path());
  ASSERT_TRUE(tried.Started());
  ASSERT_TRUE(tried.WaitForScreen(kPrompt, 30)) << tried.Output();
  tried.HangUp();
  EXPECT_TRUE(tried.WaitExit(20).has_value()) << tried.Output();
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind("vxsetup-try-", 0), std::string::npos)
        << entry.path();
  }
}

TEST(TryEndToEnd, WithoutATerminalItSaysSoAndRunsNothing) {
  Board board;
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  const std::string command = "'" VERDAX_BINARY_DIR "/vxsetup' --dir '" +
                              board.path().string() + "' try </dev/null 2>&1";
  const CommandResult run = RunShell(command);
  EXPECT_NE(run.code, 0);
  EXPECT_NE(run.output.find("needs a terminal"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace verdax::e2e
