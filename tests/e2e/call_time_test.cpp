// The real door on a pty: a call whose board gave it a few seconds, and a
// second door started on a node that is already in the door.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "telnet_caller.h"

namespace verdax::e2e {
namespace {

// DOOR.SYS with line n (1-based) replaced.
std::string WithLine(const std::string& doorSys, int n, const std::string& text) {
  std::string result;
  size_t at = 0;
  for (int line = 1; at < doorSys.size(); ++line) {
    size_t end = doorSys.find("\r\n", at);
    if (end == std::string::npos) end = doorSys.size();
    result += (line == n ? text : doorSys.substr(at, end - at)) + "\r\n";
    at = end + 2;
  }
  return result;
}

DoorOptions SampleOptions() {
  DoorOptions options;
  options.environment["PATH"] = std::string(VERDAX_BINARY_DIR) + ":/usr/bin:/bin";
  return options;
}

// Fifteen seconds left (DOOR.SYS line 18): the caller is warned at once and
// then sent back as at a quit, though the sample board's forced file is
// still pending; the door exits 0 and the forced record is written.
TEST(CallTimeEndToEnd, ShortLimitFromDoorSysWarnsThenEndsTheCall) {
  Board board;
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  board.Write("DOOR.SYS", WithLine(board.Read("DOOR.SYS"), 18, "15"));
  DoorProcess door(board, SampleOptions());

  ASSERT_TRUE(door.ReadUntil(kPrompt, 15000)) << door.ScreenDump();
  ASSERT_TRUE(door.ReadUntil(" Your time is nearly up: 1 minute left in this call.", 5000))
      << door.Received();
  ASSERT_TRUE(door.WaitForScreen("Left:1")) << door.ScreenDump();
  ASSERT_TRUE(door.Write("Q\r"));  // refused: the forced file
  ASSERT_TRUE(door.ReadUntil(" Your time is up - Returning to BBS.", 20000)) << door.Received();
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenDump();
  EXPECT_TRUE(board.Exists("forced.dat"));
  const std::string log = board.Read("verdax.log");
  EXPECT_NE(log.find("end time-out"), std::string::npos) << log;
  EXPECT_FALSE(board.Exists("verdax-node1.lock"));  // let go at the end
}

TEST(CallTimeEndToEnd, SecondDoorOnABusyNodeSaysSoAndEnds) {
  Board board;
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  DoorProcess first(board, SampleOptions());
  ASSERT_TRUE(first.ReadUntil(kPrompt, 15000)) << first.ScreenDump();
  ASSERT_TRUE(board.Exists("verdax-node1.lock"));

  DoorProcess second(board, SampleOptions());
  EXPECT_EQ(second.WaitExit(10000), 10) << second.ScreenDump();
  EXPECT_NE(second.StandardError().find(" Node 1 is already in the door (process " +
                                        std::to_string(first.pid()) + ")"),
            std::string::npos)
      << second.StandardError();

  ASSERT_TRUE(first.Write("\r"));
  first.CloseCaller();  // the caller hangs up: the node is free again
  EXPECT_EQ(first.WaitExit(10000), 0);
  EXPECT_FALSE(board.Exists("verdax-node1.lock"));
}

// Magicka frees a node while a socket door still runs and gives it to the
// next caller: that caller's door tells them on their own socket, then ends.
TEST(CallTimeEndToEnd, SecondDoorOnABusyNodeTellsItsSocketCaller) {
  Board board;
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  DoorProcess first(board, SampleOptions());
  ASSERT_TRUE(first.ReadUntil(kPrompt, 15000)) << first.ScreenDump();

  int port = 0;
  const int listener = verdax::testing::ListenOnLoopback(port);
  ASSERT_GE(listener, 0);
  TelnetCaller caller(ConnectTcp(port));
  const int line = accept(listener, nullptr, nullptr);
  close(listener);
  ASSERT_GE(line, 0);
  DoorOptions options = SampleOptions();
  options.caller = CallerSide::kNone;
  options.inheritedDescriptor = line;
  options.environment["VERDAX_COM1"] = "telnet:fd:3";
  DoorProcess second(board, options);
  close(line);  // the door has its own copy
  EXPECT_TRUE(caller.ReadUntil(" Node 1 is already in the door - Returning to BBS.\r\n", 10000))
      << caller.Received();
  EXPECT_EQ(second.WaitExit(10000), 10) << second.ScreenDump();
  EXPECT_NE(board.Read("verdax.log").find("end node busy: node 1 is held by process " +
                                          std::to_string(first.pid())),
            std::string::npos)
      << board.Read("verdax.log");

  first.CloseCaller();
  EXPECT_EQ(first.WaitExit(10000), 0);
}

}  // namespace
}  // namespace verdax::e2e
