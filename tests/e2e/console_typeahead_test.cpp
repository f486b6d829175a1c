// A board's console whose keys nobody reads (a foreground Magicka): what was
// typed there before a socket door began stays off the caller's prompt,
// while the sysop's keys typed during the call still count.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "telnet_caller.h"
#include "tmux_terminal.h"

namespace verdax::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kGuardMs = 30000;

TEST(ConsoleTypeAhead, KeysTypedBeforeTheDoorNeverReachTheCaller) {
  ASSERT_TRUE(fs::exists("/usr/bin/tmux")) << "tmux is not installed";
  Board board;
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  int port = 0;
  const int listener = verdax::testing::ListenOnLoopback(port);
  ASSERT_GE(listener, 0);

  // The board's console: a shell that starts the door a moment later, as a
  // board starts one for the next caller; the door's link is this test.
  const std::string command =
      "sleep 2; cd '" + board.path().string() + "' && PATH=" VERDAX_BINARY_DIR ":/usr/bin:/bin" +
      " VERDAX_COM1=telnet:connect:127.0.0.1:" + std::to_string(port) +
      " ASAN_OPTIONS=detect_leaks=0 exec " VERDAX_BINARY_DIR "/verdax";
  TmuxTerminal console(board.path(), {"sh", "-c", command});
  ASSERT_TRUE(console.Started());
  console.Type("7");  // on the console, before the door runs

  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(poll(&waiting, 1, kGuardMs), 1) << console.Capture();
  TelnetCaller caller(accept(listener, nullptr, nullptr));
  close(listener);
  ASSERT_TRUE(caller.ReadUntil(kPrompt, kGuardMs)) << console.Capture();
  const size_t atPrompt = caller.Received().size();

  caller.Send("4\r");
  ASSERT_TRUE(console.WaitFor("<*>  [ 4]", kGuardMs)) << console.Capture();
  const std::string echoed = caller.Received().substr(atPrompt);
  EXPECT_EQ(echoed.find('7'), std::string::npos) << echoed;

  // The sysop's keys during the call are the door's as before.
  console.Type("2");
  console.Keys({"Enter"});
  EXPECT_TRUE(console.WaitFor("<*>  [ 2]", kGuardMs)) << console.Capture();
  caller.Close();
}

}  // namespace
}  // namespace verdax::e2e
