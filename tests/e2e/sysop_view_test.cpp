// The sysop's view from a shell: two doors on one board, on nodes 1 and 2,
// each with its caller on a pty. vxsetup who shows both with what they do
// (one at the selection screen, one in a transfer with sz waiting for the
// caller's rz), who --watch follows them, vxsetup spy draws node 1's local
// screen, who in another pid namespace still sees both doors by their locks,
// a door killed without its tidy-up is shown as gone by spy and by who (which
// removes its status), and spy following a call that ends says so and leaves
// with 0.
#include <signal.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <regex>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e_support.h"
#include "local_logon.h"

namespace verdax::e2e {
namespace {

namespace fs = std::filesystem;

// A command's standard output (its standard error left out).
std::string Output(const std::string& command) { return RunShell(command + " 2>/dev/null").output; }

std::string Vxsetup(const Board& board, const std::string& words) {
  return Output(std::string(VERDAX_BINARY_DIR) + "/vxsetup --dir '" + board.path().string() + "' " +
                words);
}

// who's output once it holds every text, or its last output.
std::string WhoShows(const Board& board, const std::vector<std::string>& texts) {
  std::string who;
  for (int i = 0; i < 100; ++i) {
    who = Vxsetup(board, "who");
    bool all = true;
    for (const std::string& text : texts) all = all && who.find(text) != std::string::npos;
    if (all) return who;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return who;
}

// The sample board in multi-node mode: verdax1.cfg and verdax2.cfg, each
// with its own drop-file directory.
void MakeTwoNodes(const Board& board) {
  std::string config = board.Read("VERDAX.CFG");
  const auto line = [&config](int number) {
    size_t start = 0;
    for (int i = 1; i < number; ++i) start = config.find('\n', start) + 1;
    return std::pair<size_t, size_t>{start, config.find('\n', start) - start};
  };
  auto [modeAt, modeLength] = line(3);
  config.replace(modeAt, modeLength, "Y\r");
  board.Write("VERDAX.CFG", config);
  for (const char* node : {"1", "2"}) {
    std::string nodeConfig = config;
    auto [dropAt, dropLength] = line(2);
    nodeConfig.replace(dropAt, dropLength, std::string("node") + node + "\r");
    board.Write(std::string("verdax") + node + ".cfg", nodeConfig);
    board.Write(std::string("node") + node + "/DOOR.SYS", board.Read("DOOR.SYS"));
  }
}

TEST(SysopViewEndToEnd, WhoShowsBothNodesSpyDrawsOneAndAGoneDoorIsCleared) {
  Board board;
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  MakeTwoNodes(board);
  auto options = [&board](const char* node) {
    DoorOptions options;
    options.arguments = {node};
    options.environment["PATH"] = std::string(VERDAX_BINARY_DIR) + ":/usr/bin:/bin";
    options.environment["VERDAX_SCREEN_DUMP"] = (board.path() / (std::string(".screen") + node)).string();
    return options;
  };
  DoorProcess first(board, options("1"));
  DoorProcess second(board, options("2"));
  ASSERT_TRUE(first.ReadUntil(kPrompt, 15000)) << first.ScreenDump();
  ASSERT_TRUE(second.ReadUntil(kPrompt, 15000)) << second.ScreenDump();
  ASSERT_TRUE(second.WaitForScreen(kPrompt)) << second.ScreenDump();
  ASSERT_TRUE(second.Write("D\r"));
  ASSERT_TRUE(second.ReadUntil("Hit Return to Begin Transfer.")) << second.ScreenDump();
  ASSERT_TRUE(second.WaitForScreen("Hit Return to Begin Transfer.")) << second.ScreenDump();
  ASSERT_TRUE(second.Write("\r"));
  // sz offers the batch and waits: the caller's rz never answers.
  ASSERT_TRUE(second.ReadUntil("rz\r", 10000)) << second.ScreenDump();

  const std::string who = WhoShows(board, {"page 1", "transfer"});
  EXPECT_TRUE(std::regex_search(who, std::regex(R"((^|\n)1 +JOHN SMITH +\d+ +\d\d:\d\d:\d\d +\S+ min +page 1\n)")))
      << who;
  EXPECT_TRUE(std::regex_search(who, std::regex(R"((^|\n)2 +JOHN SMITH +\d+ +\d\d:\d\d:\d\d +\S+ min +transfer\b)")))
      << who;

  // Node 1's selection screen, with its colours, as UTF-8 and as PC bytes.
  const std::string utf8 = Vxsetup(board, "spy 1 --once --utf8");
  EXPECT_NE(utf8.find(kPrompt), std::string::npos) << utf8;
  EXPECT_NE(utf8.find("\u2550"), std::string::npos);  // the frame's double line
  EXPECT_NE(utf8.find("\x1b[0;"), std::string::npos);
  const std::string cp437 = Vxsetup(board, "spy 1 --once --cp437");
  EXPECT_NE(cp437.find("\xcd\xcd\xcd"), std::string::npos);
  EXPECT_EQ(cp437.find("\u2550"), std::string::npos);

  // Live, in a terminal, until ^C; and nothing typed reaches the door.
  {
    Board scratch;
    LocalLogonOnPty spy({VERDAX_BINARY_DIR "/vxsetup", "--dir", board.path().string(), "spy", "1"},
                        board.path(), scratch.path());
    ASSERT_TRUE(spy.Started());
    EXPECT_TRUE(spy.ReadUntil("read-only: ^C to leave", 10)) << spy.Output();
    EXPECT_NE(spy.Output().find(kPrompt), std::string::npos);
    ASSERT_TRUE(spy.Type("7\r\x03"));
    EXPECT_EQ(spy.WaitExit(10), 0) << spy.Output();
  }
  EXPECT_EQ(first.ScreenDump().find("<*>  [ 7]"), std::string::npos);

  // who --watch redraws in place when a door's state changes, until ^C.
  {
    Board scratch;
    LocalLogonOnPty watch({VERDAX_BINARY_DIR "/vxsetup", "--dir", board.path().string(), "who",
                           "--watch"},
                          board.path(), scratch.path());
    ASSERT_TRUE(watch.Started());
    EXPECT_TRUE(watch.ReadUntil("page 1", 10)) << watch.Output();
    ASSERT_TRUE(first.WaitForScreen(kPrompt)) << first.ScreenDump();
    ASSERT_TRUE(first.Write("H\r"));
    EXPECT_TRUE(watch.ReadUntil("help\x1b[K", 10)) << watch.Output();
    ASSERT_TRUE(watch.Type("\x03"));
    EXPECT_EQ(watch.WaitExit(10), 0) << watch.Output();
  }

  // In another pid namespace (a container, another host on a shared board)
  // the doors' processes are not there; their locks are, and tell.
  const CommandResult elsewhere =
      RunShell("unshare --pid --fork --mount-proc " + std::string(VERDAX_BINARY_DIR) +
               "/vxsetup --dir '" + board.path().string() + "' who 2>&1");
  if (elsewhere.code != 0) {
    std::cout << "[  SKIPPED ] who in another pid namespace: unshare not allowed here: "
              << elsewhere.output << "\n";
  } else {
    EXPECT_EQ(elsewhere.output.find("gone"), std::string::npos) << elsewhere.output;
    EXPECT_NE(elsewhere.output.find("transfer"), std::string::npos) << elsewhere.output;
    EXPECT_TRUE(board.Exists("verdax-node2.status"));
  }

  // A door killed outright leaves its status: spy, following it, says its door
  // is gone and waits; who shows it gone and clears it.
  Board spyScratch;
  LocalLogonOnPty spyOnKilled(
      {VERDAX_BINARY_DIR "/vxsetup", "--dir", board.path().string(), "spy", "2"}, board.path(),
      spyScratch.path());
  ASSERT_TRUE(spyOnKilled.Started());
  EXPECT_TRUE(spyOnKilled.ReadUntil("read-only: ^C to leave", 10)) << spyOnKilled.Output();
  second.Signal(SIGKILL);
  ASSERT_TRUE(second.WaitExit(5000).has_value());
  EXPECT_TRUE(spyOnKilled.ReadUntil("node 2: its door is gone", 10)) << spyOnKilled.Output();
  ASSERT_TRUE(spyOnKilled.Type("\x03"));
  EXPECT_EQ(spyOnKilled.WaitExit(10), 0) << spyOnKilled.Output();
  // The shell's prompt comes on a line of its own, below the screen and spy's line.
  EXPECT_TRUE(spyOnKilled.Output().ends_with("\x1b[27;1H\x1b[J")) << spyOnKilled.Output();
  const std::string afterKill = Vxsetup(board, "who");
  EXPECT_TRUE(std::regex_search(afterKill, std::regex(R"((^|\n)2 +JOHN SMITH .*gone)"))) << afterKill;
  EXPECT_FALSE(board.Exists("verdax-node2.status"));
  EXPECT_FALSE(board.Exists("verdax-node2.screen"));
  const std::string later = Vxsetup(board, "who");
  EXPECT_EQ(later.find("\n2 "), std::string::npos) << later;
  EXPECT_NE(later.find("\n1 "), std::string::npos) << later;

  // A call that ends with its tidy-up: spy says so, waits, and leaves with 0.
  Board spyScratch2;
  LocalLogonOnPty spyOnEnded(
      {VERDAX_BINARY_DIR "/vxsetup", "--dir", board.path().string(), "spy", "1"}, board.path(),
      spyScratch2.path());
  ASSERT_TRUE(spyOnEnded.Started());
  EXPECT_TRUE(spyOnEnded.ReadUntil("read-only: ^C to leave", 10)) << spyOnEnded.Output();
  first.CloseCaller();
  EXPECT_EQ(first.WaitExit(10000), 0);
  EXPECT_TRUE(spyOnEnded.ReadUntil("node 1: the call has ended; waiting for the next call", 10))
      << spyOnEnded.Output();
  ASSERT_TRUE(spyOnEnded.Type("q"));
  EXPECT_EQ(spyOnEnded.WaitExit(10), 0) << spyOnEnded.Output();
  EXPECT_EQ(Vxsetup(board, "who"), "nobody is in the door\n");
}

}  // namespace
}  // namespace verdax::e2e
