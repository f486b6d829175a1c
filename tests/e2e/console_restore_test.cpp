// The sysop's terminal after a door that a crash ends: the local screen made
// it raw, and the signal's way out puts its modes back before the door dies,
// so the board's console is usable again at once.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "e2e_support.h"
#include "steady_ms.h"
#include "telnet_caller.h"
#include "tmux_terminal.h"

namespace verdax::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kGuardMs = 30000;

// The modes of a terminal device as `stty -g` gives them; "" when unreadable.
std::string ModesOf(const std::string& tty) {
  std::string modes;
  if (FILE* out = popen(("stty -g -F " + tty + " 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, out) != nullptr) modes += buffer;
    pclose(out);
  }
  return modes;
}

class ConsoleRestore : public ::testing::TestWithParam<int> {};

// SIGABRT and SIGILL take the crash path here; the sanitizers leave both alone.
TEST_P(ConsoleRestore, ACrashPutsTheSysopsTerminalBack) {
  ASSERT_TRUE(fs::exists("/usr/bin/tmux")) << "tmux is not installed";
  Board board;
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  int port = 0;
  const int listener = verdax::testing::ListenOnLoopback(port);
  ASSERT_GE(listener, 0);

  // The board's console: its modes before and after the door, in files.
  const std::string dir = board.path().string();
  const std::string command =
      "cd '" + dir + "' && stty -g > modes.before; PATH=" VERDAX_BINARY_DIR ":/usr/bin:/bin" +
      " VERDAX_COM1=telnet:connect:127.0.0.1:" + std::to_string(port) +
      " ASAN_OPTIONS=detect_leaks=0 sh -c 'echo $$ > door.pid; exec " VERDAX_BINARY_DIR
      "/verdax'; stty -g > modes.after; sleep 60";
  TmuxTerminal console(board.path(), {"sh", "-c", command});
  ASSERT_TRUE(console.Started());

  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(poll(&waiting, 1, kGuardMs), 1) << console.Capture();
  TelnetCaller caller(accept(listener, nullptr, nullptr));
  close(listener);
  ASSERT_TRUE(caller.ReadUntil(kPrompt, kGuardMs)) << console.Capture();

  const std::string before = board.Read("modes.before");
  ASSERT_FALSE(before.empty());
  const std::string during = ModesOf(console.PaneTty());
  ASSERT_FALSE(during.empty());
  EXPECT_NE(during, before) << "the door did not make its terminal raw";

  const pid_t door = std::stoi(board.Read("door.pid"));
  ASSERT_EQ(kill(door, GetParam()), 0);
  const int64_t deadline = verdax::testing::NowMs() + kGuardMs;
  while (!board.Exists("modes.after") && verdax::testing::NowMs() < deadline) usleep(20'000);
  ASSERT_TRUE(board.Exists("modes.after")) << console.Capture();
  usleep(100'000);  // stty's line written whole
  EXPECT_EQ(board.Read("modes.after"), before) << console.Capture();
  caller.Close();
}

INSTANTIATE_TEST_SUITE_P(Crashes, ConsoleRestore, ::testing::Values(SIGABRT, SIGILL),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace verdax::e2e
