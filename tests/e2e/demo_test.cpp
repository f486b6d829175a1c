// make demo as a new sysop meets it: a local logon in a terminal of its own.
// The caller marks a file and downloads the batch (a local logon's downloads
// are copies), which takes the forced file too, so Q lets the caller go; the
// demo's last lines say where the files went.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e_support.h"
#include "local_logon.h"
#include "loopback_tcp.h"

namespace verdax::e2e {
namespace {

namespace fs = std::filesystem;

TEST(DemoEndToEnd, ALocalCallerDownloadsTakesTheForcedFileAndQuits) {
  // The demo's build directory: the three programs, and room for its board.
  Board build;
  for (const char* program : {"verdax", "vxsetup", "verdax-sz"})
    fs::create_symlink(fs::path(VERDAX_BINARY_DIR) / program, build.path() / program);
  Board scratch;
  LocalLogonOnPty demo({VERDAX_SOURCE_DIR "/scripts/demo", build.path().string()}, build.path(),
                       scratch.path());
  ASSERT_TRUE(demo.Started());
  ASSERT_TRUE(demo.ReadUntil("Press Enter to start the door.", 30)) << demo.Output();
  // The opening lines say how to leave and that downloads are copies, and where to.
  EXPECT_NE(demo.Output().find("Leave at any time"), std::string::npos) << demo.Output();
  EXPECT_NE(demo.Output().find("F12"), std::string::npos) << demo.Output();
  EXPECT_NE(demo.Output().find("Downloads on a local logon are copies: they land in " +
                               (build.path() / "demo-board" / "downloads").string()),
            std::string::npos)
      << demo.Output();
  ASSERT_TRUE(demo.Type("\r"));
  ASSERT_TRUE(demo.WaitForScreen(kPrompt, 30)) << demo.Output();
  ASSERT_TRUE(demo.Type("2\r"));
  ASSERT_TRUE(demo.WaitForScreen("<*>  [ 2]", 20)) << demo.Screen();
  ASSERT_TRUE(demo.Type("D\r"));
  ASSERT_TRUE(demo.WaitForScreen("Hit Return to Begin Transfer.", 20)) << demo.Screen();
  ASSERT_TRUE(demo.Type("\r"));
  ASSERT_TRUE(demo.WaitForScreen("Good Transfer..... Complete.!", 20)) << demo.Screen();
  // Row 25 keeps the copy's result whole in view, the lamps beside or gone.
  ASSERT_TRUE(demo.WaitForScreen("2 files copied to", 20)) << demo.Screen();
  EXPECT_TRUE(demo.WaitForScreen("demo-board/downloads", 5)) << demo.Screen();
  ASSERT_TRUE(demo.WaitForScreen(kPrompt, 20)) << demo.Screen();
  ASSERT_TRUE(demo.Type("Q\r"));
  EXPECT_EQ(demo.WaitExit(20), 0) << demo.Screen() << demo.Output();

  const fs::path board = build.path() / "demo-board";
  const fs::path downloads = board / "downloads";
  EXPECT_EQ(ReadWhole(downloads / "WELCOME.TXT"), ReadWhole(board / "FILES/WELCOME.TXT"));
  EXPECT_EQ(ReadWhole(downloads / "RULES.TXT"), ReadWhole(board / "FILES/RULES.TXT"));
  EXPECT_NE(demo.Output().find("The files you downloaded were copied to " + downloads.string()),
            std::string::npos)
      << demo.Output();
  EXPECT_NE(ReadWhole(board / "userlog.txt").find("D/Led:WELCOME.TXT"), std::string::npos);
}

// make demo-telnet PORT=N: the door listens on the port given, and a port
// that is no port is refused before anything starts.
TEST(DemoEndToEnd, TelnetDemoListensOnThePortGiven) {
  Board build;
  for (const char* program : {"verdax", "vxsetup", "verdax-sz"})
    fs::create_symlink(fs::path(VERDAX_BINARY_DIR) / program, build.path() / program);
  Board scratch;
  const int port = verdax::testing::FreeTcpPort();
  ASSERT_GT(port, 0);
  {
    LocalLogonOnPty demo({"/usr/bin/env", "VERDAX_DEMO_PORT=" + std::to_string(port),
                          VERDAX_SOURCE_DIR "/scripts/demo", build.path().string(), "telnet"},
                         build.path(), scratch.path());
    ASSERT_TRUE(demo.Started());
    ASSERT_TRUE(demo.ReadUntil("telnet 127.0.0.1 " + std::to_string(port), 30)) << demo.Output();
    const int caller = verdax::testing::ConnectTcp(port, 10000);
    EXPECT_GE(caller, 0);
    if (caller >= 0) close(caller);
  }
  LocalLogonOnPty refused({"/usr/bin/env", "VERDAX_DEMO_PORT=23x", VERDAX_SOURCE_DIR "/scripts/demo",
                           build.path().string(), "telnet"},
                          build.path(), scratch.path());
  ASSERT_TRUE(refused.Started());
  EXPECT_EQ(refused.WaitExit(20), 2) << refused.Output();
  EXPECT_NE(refused.Output().find("the port must be a number"), std::string::npos) << refused.Output();
}

}  // namespace
}  // namespace verdax::e2e
