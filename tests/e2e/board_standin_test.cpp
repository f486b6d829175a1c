// Board stand-ins that write their drop files as the real boards were seen to
// (WWIV's pair of lower-case files with the caller's socket, ENiGMA½'s
// DOOR32.SYS with no handle, a DOOR.SYS whose port has no setting) and start
// the real door under strace: it serves where it can, ends within 5 s with
// its exit code where it cannot, and never opens a terminal device it was
// not told to.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "e2e_support.h"
#include "telnet_caller.h"

namespace verdax::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kGuardMs = 30000;
constexpr int kCannotServeMs = 5000;

std::string LfLines(const std::string& crLf) {
  std::string lines;
  for (const char c : crLf) {
    if (c != '\r') lines += c;
  }
  return lines;
}

// The sample board with its drop directory at dropDir (VERDAX.CFG line 2).
void PrepareBoardWithDropDir(const Board& board, const std::string& dropDir) {
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  std::string config = board.Read("VERDAX.CFG");
  const size_t line2 = config.find("\r\n") + 2;
  config.replace(line2, config.find("\r\n", line2) - line2, dropDir);
  board.Write("VERDAX.CFG", config);
}

DoorOptions TracedSocketDoor(int socket) {
  DoorOptions options;
  options.caller = CallerSide::kNone;
  options.inheritedDescriptor = socket;
  options.traceOpens = true;
  options.environment["PATH"] = std::string(VERDAX_BINARY_DIR) + ":/usr/bin:/bin";
  return options;
}

// WWIV 5.9's native chain: door.sys (LF, "COM1") and door32.sys (comm type 0,
// the caller's socket on line 2) in e/<node>/temp/, the socket inherited, no
// link setting at all. The telnet caller gets the screens and a ZMODEM batch.
TEST(BoardStandIn, WwivNativeChainServesTheCallersSocketWithNoSetting) {
  ASSERT_TRUE(fs::exists("/usr/bin/rz")) << "lrzsz is not installed";
  ASSERT_TRUE(fs::exists("/usr/bin/strace")) << "strace is not installed";
  Board board;
  PrepareBoardWithDropDir(board, "e\\1\\temp");
  std::string doorSys = LfLines(board.Read("DOOR.SYS"));
  fs::remove(board.path() / "DOOR.SYS");
  doorSys.replace(0, doorSys.find('\n'), "COM1");
  board.Write("e/1/temp/door.sys", doorSys);
  board.Write("e/1/temp/door32.sys",
              "0\n3\n38400\nWWIV\n1\nJOHN SMITH\njsmith\n20\n60\n1\n1\n");
  fs::create_directories(board.path() / "recv");

  int port = 0;
  const int listener = verdax::testing::ListenOnLoopback(port);
  ASSERT_GE(listener, 0);
  TelnetCaller caller(ConnectTcp(port, kGuardMs));
  const int connection = accept(listener, nullptr, nullptr);
  close(listener);
  ASSERT_GE(connection, 0);
  DoorProcess door(board, TracedSocketDoor(connection));
  close(connection);

  ASSERT_TRUE(caller.ReadUntil(kPrompt, kGuardMs)) << door.ScreenDump() << door.StandardError();
  EXPECT_NE(door.StandardError().find(
                " DOOR32.SYS says local, but line 2 is a caller's socket: served as telnet:fd:3\n"),
            std::string::npos)
      << door.StandardError();
  ASSERT_TRUE(door.WaitForScreen(kPrompt, kGuardMs)) << door.ScreenDump();
  EXPECT_NE(door.ScreenDump().find("JOHN SMITH"), std::string::npos);  // door.sys's caller
  caller.Send("2\r");
  ASSERT_TRUE(door.WaitForScreen("<*>  [ 2]", kGuardMs)) << door.ScreenDump();
  caller.Send("D\r");
  ASSERT_TRUE(caller.ReadUntil("Hit Return to Begin Transfer.", kGuardMs)) << door.ScreenDump();
  ASSERT_TRUE(door.WaitForScreen("Hit Return to Begin Transfer.", kGuardMs));
  caller.Send("\r");
  ASSERT_EQ(caller.ReceiveWithRz(board.path() / "recv", 60000), 0) << door.ScreenDump();
  EXPECT_EQ(board.Read("recv/WELCOME.TXT"), board.Read("FILES/WELCOME.TXT"));
  EXPECT_EQ(board.Read("recv/RULES.TXT"), board.Read("FILES/RULES.TXT"));

  ASSERT_TRUE(caller.ReadUntil(kPrompt, kGuardMs)) << door.ScreenDump();
  std::optional<int> exitCode;
  for (int i = 0; i < 20 && !exitCode; ++i) {
    ASSERT_TRUE(door.WaitForScreen(kPrompt, kGuardMs)) << door.ScreenDump();
    caller.Send("Q\r");
    exitCode = door.WaitExit(1000);
  }
  EXPECT_EQ(exitCode, 0) << door.ScreenDump();
  EXPECT_NE(board.Read("verdax.log").find(
                "\"JOHN SMITH\" link telnet:fd:3 from DOOR32.SYS, which says local\n"),
            std::string::npos)
      << board.Read("verdax.log");
  EXPECT_EQ(OpenedTerminals(door.OpenTrace()), std::vector<std::string>{}) << door.OpenTrace();
}

// Boards that leave the door no line to serve: it says why on standard error,
// ends at once with the cause's code and opens no terminal device.
TEST(BoardStandIn, NoLineToServeEndsAtOnceWithItsCode) {
  ASSERT_TRUE(fs::exists("/usr/bin/strace")) << "strace is not installed";
  struct Case {
    const char* name;
    std::string doorSys;    // "" = none
    std::string door32Sys;  // "" = none
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      // ENiGMA½ with dropFileType DOOR32 and io: socket passes no descriptor.
      {"ENiGMA's -1", "", "2\r\n-1\r\n38400\r\nENiGMA\r\n1\r\nJOHN SMITH\r\njsmith\r\n20\r\n60\r\n1\r\n1\r\n",
       8, " DOOR32.SYS line 2 is -1, no handle: set VERDAX_COM1=connect:127.0.0.1:PORT\n"},
      // DOOR.SYS names COM1 and nothing says what stands behind it.
      {"an unset port", "COM1:", "", 6, " Link VERDAX_COM1 not opened: not set\n"},
      // Magicka's pair, but with a handle the door never got.
      {"a pair with a handle the door did not get", "COM1:",
       "2\r\n9\r\n38400\r\nMagicka\r\n1\r\nJOHN SMITH\r\njsmith\r\n20\r\n60\r\n1\r\n1\r\n", 6,
       " DOOR32.SYS beside DOOR.SYS: line 2 is 9, a handle the door did not get\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    PrepareBoardWithDropDir(board, "drop\\node1");
    std::string doorSys = board.Read("DOOR.SYS");
    fs::remove(board.path() / "DOOR.SYS");
    if (!c.doorSys.empty()) {
      doorSys.replace(0, doorSys.find('\r'), c.doorSys);
      board.Write("drop/node1/DOOR.SYS", doorSys);
    }
    if (!c.door32Sys.empty()) board.Write("drop/node1/DOOR32.SYS", c.door32Sys);
    DoorOptions options = TracedSocketDoor(-1);
    const auto start = std::chrono::steady_clock::now();
    DoorProcess door(board, options);
    EXPECT_EQ(door.WaitExit(kCannotServeMs), c.exitCode) << door.StandardError();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kCannotServeMs));
    EXPECT_NE(door.StandardError().find(c.message), std::string::npos) << door.StandardError();
    EXPECT_NE(door.ScreenDump().find(c.message), std::string::npos) << door.ScreenDump();
    EXPECT_EQ(OpenedTerminals(door.OpenTrace()), std::vector<std::string>{}) << door.OpenTrace();
  }
}

// ENiGMA½'s socket door with the connect: link the message names: the
// sysop's setting wins over the -1, and the call is served.
TEST(BoardStandIn, EnigmaSocketDoorWithTheConnectLinkIsServed) {
  Board board;
  PrepareBoardWithDropDir(board, "drop\\node1");
  fs::remove(board.path() / "DOOR.SYS");
  board.Write("drop/node1/DOOR32.SYS",
              "2\r\n-1\r\n38400\r\nENiGMA\r\n1\r\nJOHN SMITH\r\njsmith\r\n20\r\n60\r\n1\r\n1\r\n");
  int port = 0;
  const int listener = verdax::testing::ListenOnLoopback(port);  // ENiGMA½'s {srvPort}
  ASSERT_GE(listener, 0);
  DoorOptions options = TracedSocketDoor(-1);
  options.traceOpens = false;
  options.environment["VERDAX_COM1"] = "connect:127.0.0.1:" + std::to_string(port);
  DoorProcess door(board, options);
  const int line = accept(listener, nullptr, nullptr);
  close(listener);
  ASSERT_GE(line, 0);
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
  while (seen.find(kPrompt) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    char buffer[4096];
    const ssize_t got = recv(line, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
  }
  ASSERT_NE(seen.find(kPrompt), std::string::npos) << door.ScreenDump() << door.StandardError();
  ASSERT_TRUE(door.WaitForScreen(kPrompt, kGuardMs)) << door.ScreenDump();
  EXPECT_NE(door.ScreenDump().find("JOHN SMITH"), std::string::npos);
  close(line);  // ENiGMA½ closes the door's socket when the caller drops
  EXPECT_EQ(door.WaitExit(kGuardMs), 0) << door.ScreenDump();
}

}  // namespace
}  // namespace verdax::e2e
