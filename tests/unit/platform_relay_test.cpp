// The protocol program's bytes relayed by the door: a flush by the program
// never reaches the caller's line, and a program that moves nothing is
// ended by the stall limit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/host_factories.h"
#include "platform/link/host_link.h"
#include "platform/program_runner.h"
#include "loopback_tcp.h"
#include "test_support.h"

namespace verdax {
namespace {

namespace fs = std::filesystem;

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
  std::string Script(const std::string& name, const std::string& body) {
    fake.dir.Write(name, "#!/bin/sh\n" + body);
    fs::permissions(fake.dir.path() / name, fs::perms::owner_all);
    return (fake.dir.path() / name).string();
  }
  void OpenOn(const std::string& setting) {
    fake.environment.values["VERDAX_COM1"] = setting;
    int16_t irq = 0;
    link.OpenPort(1, irq, 8, 0, 0, 3, 0);
    ASSERT_TRUE(link.IsOpen());
  }

  testing::FakeHost fake;
  HostLink link{fake.environment};
  std::unique_ptr<ProgramRunner> runner = MakeHostRunner(link, fake.console, *fake.files);
};

// sz ends a batch with TCSBRK and TCFLSH on its line; on a pty that threw
// away what the caller had not read yet. Now the program's line is a socket
// of its own, and every byte it wrote reaches the caller's pty.
TEST_F(RelayTest, AProgramsFlushLosesNothingOnACallersPty) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  OpenOn(ptsname(master));
  const std::string program = Script(
      "flusher",
      "exec python3 -c '\n"
      "import os, termios\n"
      "os.write(1, b\"x\" * 3000 + b\"OO\")\n"
      "try:\n"
      "    termios.tcdrain(1)\n"
      "    termios.tcflush(1, termios.TCIOFLUSH)\n"
      "except termios.error:\n"
      "    pass\n"
      "'\n");
  // The caller reads nothing until the program has ended.
  EXPECT_EQ(runner->RunProgram(program, ""), 0);
  std::string got;
  char buffer[4096];
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (int i = 0; i < 100 && got.size() < 3002; ++i) {
    pollfd fd{master, POLLIN, 0};
    poll(&fd, 1, 20);
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, std::string(3000, 'x') + "OO");
  link.ClosePort();
  close(master);
}

// Nothing moves either way for the limit while the caller stays: the
// program is ended as after a hang-up (here SIGTERM ends it), and the run
// says it stalled.
TEST_F(RelayTest, AProgramThatMovesNothingIsEndedByTheStallLimit) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  OpenOn("fd:" + std::to_string(pair[0]));
  const std::string program = Script("hung", "trap '' HUP\nexec sleep 30\n");
  ProgramWatch watch;
  watch.stallMs = 300;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runner->RunWatched(program, "", watch), 256 + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(runner->LastRunStalled());
  // A program that ends by itself did not stall.
  EXPECT_EQ(runner->RunWatched(Script("quick", "exit 0\n"), "", watch), 0);
  EXPECT_FALSE(runner->LastRunStalled());
  link.ClosePort();
  close(pair[1]);
}

// What the door counts as still held for the caller includes what a TCP
// link's own queue holds: of the bytes the program has written, no more
// than the caller's socket can take in are ever counted as gone, even
// while the caller reads nothing at all.
TEST_F(RelayTest, ATcpLinksUnacknowledgedBytesCountAsHeld) {
  int port = 0;
  const int listener = testing::ListenOnLoopback(port);
  ASSERT_GE(listener, 0);
  const int caller = testing::ConnectTcp(port, 5000, 4096);
  ASSERT_GE(caller, 0);
  const int door = accept(listener, nullptr, nullptr);
  ASSERT_GE(door, 0);
  int callerTakes = 0;
  socklen_t size = sizeof callerTakes;
  ASSERT_EQ(getsockopt(caller, SOL_SOCKET, SO_RCVBUF, &callerTakes, &size), 0);
  OpenOn("fd:" + std::to_string(door));
  // 4 KB at a time, each reported on standard error once written; then it
  // waits, so the door looks while the caller still reads nothing.
  const std::string program = Script(
      "writer",
      "exec python3 -c '\n"
      "import os, time\n"
      "for i in range(1, 129):\n"
      "    os.write(1, b\"x\" * 4096)\n"
      "    os.write(2, b\"wrote %d\\n\" % (i * 4096))\n"
      "time.sleep(2.5)\n"
      "'\n");
  int64_t written = 0, mostGone = 0;
  int ticks = 0;
  std::thread reader;
  const auto look = [&] {
    if (!reader.joinable()) mostGone = std::max(mostGone, written - runner->HeldForCaller());
  };
  ProgramWatch watch;
  watch.onErrorLine = [&](std::string_view line) {
    written = std::stoll(std::string(line.substr(6)));
    look();
  };
  watch.onTick = [&] {
    look();
    // Two looks with the caller reading nothing, then it takes everything.
    if (++ticks == 2) {
      reader = std::thread([caller] {
        char buffer[65536];
        for (;;) {
          pollfd fd{caller, POLLIN, 0};
          if (poll(&fd, 1, 2000) <= 0 || read(caller, buffer, sizeof buffer) <= 0) return;
        }
      });
    }
  };
  EXPECT_EQ(runner->RunWatched(program, "", watch), 0);
  EXPECT_GE(ticks, 2);
  EXPECT_GT(written, 0);
  EXPECT_LE(mostGone, callerTakes) << "written " << written;
  link.ClosePort();
  if (reader.joinable()) reader.join();
  close(caller);
  close(listener);
}

}  // namespace
}  // namespace verdax
