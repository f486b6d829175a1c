// A board that runs native socket doors: it accepts the telnet caller itself,
// writes DOOR32.SYS naming the socket, and starts the door with the socket
// as descriptor 3. The door serves the whole call on it, a ZMODEM batch to
// the caller's rz included.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "e2e_support.h"
#include "telnet_caller.h"

namespace verdax::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kGuardMs = 30000;

// The board's side: a listener on 127.0.0.1, and the door for each caller.
class SocketDoorHost {
 public:
  SocketDoorHost() { listener_ = verdax::testing::ListenOnLoopback(port_); }
  ~SocketDoorHost() {
    if (listener_ >= 0) close(listener_);
  }
  [[nodiscard]] int port() const { return port_; }

  // Takes the waiting caller, writes the node's DOOR32.SYS and starts the door
  // in the board directory with the connection as descriptor 3.
  std::unique_ptr<DoorProcess> RunDoorForCaller(const Board& board) {
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) return nullptr;
    board.Write("DOOR32.SYS",
                "2\r\n3\r\n38400\r\nThe Verdax Sample Board\r\n1\r\nJOHN SMITH\r\njsmith\r\n"
                "20\r\n60\r\n1\r\n1\r\n");
    DoorOptions options;
    options.caller = CallerSide::kNone;
    options.inheritedDescriptor = connection;
    options.environment["PATH"] = std::string(VERDAX_BINARY_DIR) + ":/usr/bin:/bin";
    auto door = std::make_unique<DoorProcess>(board, options);
    close(connection);  // the door holds it now
    return door;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
};

TEST(SocketDoor, Door32SysCallWithAZmodemBatch) {
  ASSERT_TRUE(fs::exists("/usr/bin/rz")) << "lrzsz is not installed";
  Board board;
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  fs::remove(board.path() / "DOOR.SYS");  // this board writes DOOR32.SYS only
  fs::create_directories(board.path() / "recv");

  SocketDoorHost host;
  ASSERT_GT(host.port(), 0);
  const int line = ConnectTcp(host.port(), kGuardMs);
  ASSERT_GE(line, 0);
  TelnetCaller caller(line);
  std::unique_ptr<DoorProcess> door = host.RunDoorForCaller(board);
  ASSERT_NE(door, nullptr);

  // A caller that does not answer the charset probe is CP437: after the
  // probe it gets the handshake and the screens byte for byte.
  ASSERT_TRUE(caller.ReadUntil(kPrompt, kGuardMs)) << door->ScreenDump() << door->StandardError();
  EXPECT_TRUE(caller.Received().starts_with(
      "\r\xe2\xa3\xbf\x1b[6n\r   \r\x1b[00;37;40m\x0c"
      " ....testing for RIP compatibility....\n\r\x1b[!\n\r"));
  EXPECT_NE(caller.Received().find("\xd5\xcd\xcd\xcd"), std::string::npos);

  ASSERT_TRUE(door->WaitForScreen(kPrompt, kGuardMs)) << door->ScreenDump();
  caller.Send("2\r");
  ASSERT_TRUE(door->WaitForScreen("<*>  [ 2]", kGuardMs)) << door->ScreenDump();
  caller.Send("D\r");
  ASSERT_TRUE(caller.ReadUntil("Hit Return to Begin Transfer.", kGuardMs)) << door->ScreenDump();
  ASSERT_TRUE(door->WaitForScreen("Hit Return to Begin Transfer.", kGuardMs));
  caller.Send("\r");
  ASSERT_EQ(caller.ReceiveWithRz(board.path() / "recv", 60000), 0) << door->ScreenDump();
  EXPECT_EQ(board.Read("recv/WELCOME.TXT"), board.Read("FILES/WELCOME.TXT"));
  EXPECT_EQ(board.Read("recv/RULES.TXT"), board.Read("FILES/RULES.TXT"));

  ASSERT_TRUE(caller.ReadUntil(kPrompt, kGuardMs)) << door->ScreenDump();
  std::optional<int> exitCode;
  for (int i = 0; i < 20 && !exitCode; ++i) {
    ASSERT_TRUE(door->WaitForScreen(kPrompt, kGuardMs)) << door->ScreenDump();
    caller.Send("Q\r");
    exitCode = door->WaitExit(1000);
  }
  EXPECT_EQ(exitCode, 0) << door->ScreenDump();
  EXPECT_NE(board.Read("userlog.txt").find("JOHN SMITH\r\nD/Led:WELCOME.TXT  on:"),
            std::string::npos);
  EXPECT_NE(board.Read("forced.dat").find("JOHN SMITH"), std::string::npos);
}

}  // namespace
}  // namespace verdax::e2e
