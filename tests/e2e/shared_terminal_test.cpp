// Two socket doors of one board that runs in the foreground (Magicka's
// stdio = false): both have the board's terminal as their standard streams
// and controlling terminal. The first draws its local screen there; the
// second leaves the terminal alone and says so once; whichever ends first,
// the terminal ends in the modes it had before the first door.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "steady_ms.h"
#include "telnet_caller.h"

namespace verdax::e2e {
namespace {

namespace fs = std::filesystem;
using verdax::testing::NowMs;

constexpr const char* kNote = "this terminal is another Verdax door's local screen";
constexpr int kGuardMs = 30000;

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// A node of the board: its own board directory with Magicka's pair of drop
// files, and the caller's socket the door gets as descriptor 3.
struct Node {
  Board board;
  int connection = -1;
  std::unique_ptr<TelnetCaller> caller;
  std::vector<std::string> argv;
  std::vector<std::string> environment;
};

void PrepareNode(Node& node, int listener, int port) {
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(node.board, &problem)) << problem;
  std::string doorSys = node.board.Read("DOOR.SYS");
  fs::remove(node.board.path() / "DOOR.SYS");
  node.board.Write("door.sys", doorSys);  // COM1:, no VERDAX_COM1
  node.board.Write("door32.sys",
                   "2\r\n3\r\n38400\r\nMagicka\r\n1\r\nJOHN SMITH\r\njsmith\r\n20\r\n60\r\n1\r\n1\r\n");
  node.caller = std::make_unique<TelnetCaller>(ConnectTcp(port, kGuardMs));
  node.connection = accept(listener, nullptr, nullptr);
  ASSERT_GE(node.connection, 0);
  const fs::path root = node.board.path();
  fs::create_directories(root / ".tmp");
  node.argv = TracingOpens((root / ".opens").string(), {VERDAX_BINARY_DIR "/verdax"});
  node.environment = {"PATH=" + std::string(VERDAX_BINARY_DIR) + ":/usr/bin:/bin",
                      "TMPDIR=" + (root / ".tmp").string(),
                      "VERDAX_SCREEN_DUMP=" + (root / ".screen").string(), "TERM=xterm",
                      "ASAN_OPTIONS=detect_leaks=0"};  // no leak check under a tracer
}

[[noreturn]] void ExecDoor(Node& node, int terminal) {
  for (int fd = 0; fd < 3; ++fd) dup2(terminal, fd);
  dup2(node.connection, 3);
  for (int fd = 4; fd < 1024; ++fd) close(fd);
  if (chdir(node.board.path().c_str()) != 0) _exit(126);
  std::vector<char*> args, env;
  for (auto& arg : node.argv) args.push_back(arg.data());
  args.push_back(nullptr);
  for (auto& entry : node.environment) env.push_back(entry.data());
  env.push_back(nullptr);
  signal(SIGPIPE, SIG_DFL);
  execve(args[0], args.data(), env.data());
  _exit(127);
}

// The board: session leader on the pty, it starts the first node's door at
// once and the second's when told, and reports each door's end as
// "<node>:<exit code>\n".
pid_t StartBoard(std::array<Node, 2>& nodes, int terminal, int control, int results) {
  const pid_t board = fork();
  if (board != 0) return board;
  setsid();
  ioctl(terminal, TIOCSCTTY, 0);
  // Only what the board needs: a caller's socket held here would never end.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != terminal && fd != control && fd != results && fd != nodes[0].connection &&
        fd != nodes[1].connection) {
      close(fd);
    }
  }
  std::map<pid_t, int> doors;
  for (int n = 0; n < 2; ++n) {
    if (n == 1) {
      char go = 0;
      if (read(control, &go, 1) != 1) _exit(1);
    }
    const pid_t door = fork();
    if (door == 0) ExecDoor(nodes[n], terminal);
    doors[door] = n;
  }
  for (size_t left = doors.size(); left > 0; --left) {
    int status = 0;
    const pid_t door = wait(&status);
    const std::string line = std::to_string(doors[door]) + ":" +
                             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 256) + "\n";
    if (write(results, line.data(), line.size()) < 0) _exit(1);
  }
  _exit(0);
}

class SharedTerminal : public ::testing::TestWithParam<int> {
 protected:
  // Takes what the doors draw on the terminal and what their callers get,
  // until done() or the guard; false at the guard.
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = kGuardMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    while (!done()) {
      if (NowMs() > deadline) return false;
      char buffer[4096];
      for (ssize_t got; (got = read(master_, buffer, sizeof buffer)) > 0;)
        screen_.append(buffer, static_cast<size_t>(got));
      for (Node& node : nodes_) {
        if (node.caller) (void)node.caller->ReadUntil("\x01never\x01", 10);
      }
    }
    return true;
  }
  // The next door end the board reports: node and exit code, or {-1, -1}.
  std::pair<int, int> NextEnd() {
    std::pair<int, int> end{-1, -1};
    PumpUntil([&] {
      pollfd fd{results_[0], POLLIN, 0};
      if (poll(&fd, 1, 0) <= 0) return false;
      char line[16] = {};
      if (read(results_[0], line, sizeof line - 1) <= 0) return true;
      std::sscanf(line, "%d:%d", &end.first, &end.second);
      return true;
    });
    return end;
  }
  termios Modes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes;
  }

  std::array<Node, 2> nodes_;
  int master_ = -1, slave_ = -1;
  int control_[2] = {-1, -1}, results_[2] = {-1, -1};
  std::string screen_;  // what reached the board's terminal
};

TEST_P(SharedTerminal, OneLocalScreenAndTheModesAsBeforeInEitherEndOrder) {
  ASSERT_TRUE(fs::exists("/usr/bin/strace")) << "strace is not installed";
  const int firstToEnd = GetParam();
  ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  struct winsize size {};
  size.ws_row = 30;
  size.ws_col = 100;
  ioctl(slave_, TIOCSWINSZ, &size);
  const termios before = Modes();
  ASSERT_EQ(pipe(control_), 0);
  ASSERT_EQ(pipe(results_), 0);
  int port = 0;
  const int listener = verdax::testing::ListenOnLoopback(port);
  ASSERT_GE(listener, 0);
  for (Node& node : nodes_) PrepareNode(node, listener, port);
  close(listener);

  const pid_t board = StartBoard(nodes_, slave_, control_[0], results_[1]);
  ASSERT_GT(board, 0);
  for (Node& node : nodes_) close(node.connection);
  close(control_[0]);
  close(results_[1]);

  // The first door serves its caller and draws its local screen.
  ASSERT_TRUE(PumpUntil([&] { return nodes_[0].caller->Received().find(kPrompt) != std::string::npos; }))
      << screen_;
  ASSERT_TRUE(PumpUntil([&] { return screen_.find("JOHN SMITH") != std::string::npos; })) << screen_;
  const termios raw = Modes();
  EXPECT_FALSE(SameModes(raw, before));

  // The second serves its caller and leaves the terminal as the first set it.
  ASSERT_EQ(write(control_[1], "b", 1), 1);
  ASSERT_TRUE(PumpUntil([&] { return nodes_[1].caller->Received().find(kPrompt) != std::string::npos; }))
      << screen_;
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(Count(screen_, kNote), 1u) << screen_;
  EXPECT_TRUE(SameModes(Modes(), raw));

  // The callers hang up, in the order of the case.
  nodes_[firstToEnd].caller->Close();
  EXPECT_EQ(NextEnd(), std::make_pair(firstToEnd, 0));
  EXPECT_TRUE(SameModes(Modes(), firstToEnd == 0 ? before : raw));
  nodes_[1 - firstToEnd].caller->Close();
  EXPECT_EQ(NextEnd(), std::make_pair(1 - firstToEnd, 0));
  EXPECT_EQ(WaitChild(board, std::chrono::seconds(10)), 0);
  EXPECT_TRUE(SameModes(Modes(), before));
  EXPECT_EQ(Count(screen_, kNote), 1u);

  // The door on its terminal opened /dev/tty (its local screen), and no door
  // any other terminal device.
  for (Node& node : nodes_) {
    const std::string trace = node.board.Read(".opens");
    for (const std::string& path : OpenedTerminals(trace)) EXPECT_EQ(path, "/dev/tty") << trace;
  }
  close(control_[1]);
  close(results_[0]);
  close(master_);
  close(slave_);
}

INSTANTIATE_TEST_SUITE_P(EndOrder, SharedTerminal, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "FirstStartedEndsFirst"
                                                              : "SecondStartedEndsFirst");
                         });

}  // namespace
}  // namespace verdax::e2e
