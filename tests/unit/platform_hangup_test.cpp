// The host side of a hang-up and of a misbehaving protocol program: the
// signals at the end of a run, the run directory, and the program runner's
// limits (its process group ended after a hang-up, a bounded queue towards a
// program that never reads, only its own three descriptors, its standard
// error handed over a line at a time).
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_factories.h"
#include "platform/link/host_link.h"
#include "memory_host.h"
#include "platform/signals.h"
#include "test_support.h"

namespace verdax {
namespace {

namespace fs = std::filesystem;

// --- signals at the end of a run ---

// ENiGMA½ sends a second SIGHUP as it closes the door's socket, which can come
// after the link is closed: from then on a hang-up changes nothing, so the
// tidy-up (the run directory's removal above all) runs whole.
TEST(EndOfRunTest, AHangUpAfterTheEndBeganChangesNothing) {
  for (const bool linkWasOpen : {true, false}) {
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          if (linkWasOpen) {
            NoteLinkOpened();
            NoteLinkClosed();
          } else {
            NoteEndBegun();  // a local logon's end
          }
          raise(SIGHUP);
          _exit(HangUpSignalled() ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "")
        << (linkWasOpen ? "after the link closed" : "after the end began");
  }
}

// Before any link is open a hang-up still ends the run at once, and takes
// the run directory with it.
TEST(EndOfRunTest, AHangUpBeforeAnyLinkRemovesTheRunDirectory) {
  testing::ScratchDir scratch;
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        MapEnvironment environment;
        environment.values["TMPDIR"] = scratch.path().string();
        auto files = MakeHostFileServices(environment, scratch.path().string());
        const std::string directory = files->RunDirectory();
        if (directory.empty() || !files->WriteNewFile(directory + "/tosend.lst", "x\r\n")) _exit(3);
        raise(SIGHUP);
        _exit(4);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// The run directory's path goes into the protocol program's command tail,
// which splits at blanks.
TEST(EndOfRunTest, TheRunDirectoryIsNeverUnderAPathWithABlank) {
  testing::ScratchDir scratch;
  for (const std::string tmp : {"with blank", "with\ttab"}) {
    fs::create_directories(scratch.path() / tmp);
    MapEnvironment environment;
    environment.values["TMPDIR"] = (scratch.path() / tmp).string();
    auto files = MakeHostFileServices(environment, scratch.path().string());
    const std::string directory = files->RunDirectory();
    EXPECT_EQ(directory.find_first_of(" \t"), std::string::npos) << directory;
    EXPECT_EQ(directory.rfind("/tmp/", 0), 0u) << directory;
    files->RemoveRunDirectory();
    EXPECT_FALSE(fs::exists(directory));
  }
}

// --- the program runner ---

class ChildRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
  }
  void TearDown() override {
    if (pair_[1] >= 0) close(pair_[1]);
  }
  // Opens the link on the door's end of the socket pair (fd: or telnet:fd:).
  void Open(const std::string& kind) {
    fake.environment.values["VERDAX_COM1"] = kind + std::to_string(pair_[0]);
    int16_t irq = 0;
    link.OpenPort(1, irq, 8, 0, 0, 3, 0);
    ASSERT_TRUE(link.IsOpen());
  }
  std::string Script(const std::string& name, const std::string& body) {
    fake.dir.Write(name, "#!/bin/sh\n" + body);
    fs::permissions(fake.dir.path() / name, fs::perms::owner_all);
    return (fake.dir.path() / name).string();
  }
  void WaitForFile(const std::string& name) {
    for (int i = 0; i < 500 && !fake.dir.Exists(name); ++i) usleep(20'000);
  }
  void HangUpCaller() {
    close(pair_[1]);
    pair_[1] = -1;
  }

  testing::FakeHost fake;
  HostLink link{fake.environment};
  std::unique_ptr<ProgramRunner> runner = MakeHostRunner(link, fake.console, *fake.files);
  int pair_[2] = {-1, -1};
  size_t pushedBytes = 0;
};

bool GoneOrZombie(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::string stat;
  if (FILE* file = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
    char buffer[256] = {};
    stat = fgets(buffer, sizeof buffer, file) ? buffer : "";
    fclose(file);
  }
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

class StubbornProgramTest : public ChildRunTest, public ::testing::WithParamInterface<const char*> {};

// A program (and what it started) that ignores SIGHUP and SIGTERM after the
// caller hung up: SIGHUP, SIGTERM, then SIGKILL for its whole process group,
// and the run ends.
TEST_P(StubbornProgramTest, GetsHangUpThenTerminateThenKillWithItsGroup) {
  Open(GetParam());
  const std::string program = Script(
      "stubborn",
      "cd \"$(dirname \"$0\")\"\n"
      "trap 'echo HUP >> got' HUP\n"
      "trap 'echo TERM >> got' TERM\n"
      "(trap '' HUP TERM; exec sleep 60) &\n"
      "echo $! > helper\n"
      "echo $$ > program\n"
      ": > started\n"
      "while :; do sleep 0.1; done\n");
  std::atomic<bool> ended{false};
  std::thread caller([this, &ended] {
    WaitForFile("started");
    HangUpCaller();
    // A runner that would wait for ever fails the test instead of hanging it.
    for (int i = 0; i < 500 && !ended; ++i) usleep(20'000);
    if (!ended) {
      kill(std::stoi(fake.dir.Read("helper")), SIGKILL);
      kill(std::stoi(fake.dir.Read("program")), SIGKILL);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const int16_t status = runner->RunProgram(program, "");
  const auto took = std::chrono::steady_clock::now() - start;
  ended = true;
  caller.join();
  EXPECT_EQ(status, 256 + SIGKILL);
  EXPECT_EQ(fake.dir.Read("got"), "HUP\nTERM\n");
  EXPECT_LT(took, std::chrono::seconds(8));  // the bound; SIGKILL comes at 5 s
  const pid_t helper = std::stoi(fake.dir.Read("helper"));
  for (int i = 0; i < 100 && !GoneOrZombie(helper); ++i) usleep(20'000);
  EXPECT_TRUE(GoneOrZombie(helper)) << "the program's own child outlived it";
}

INSTANTIATE_TEST_SUITE_P(Links, StubbornProgramTest, ::testing::Values("fd:", "telnet:fd:"),
                         [](const auto& info) {
                           return std::string(info.param[0] == 't' ? "Telnet" : "Raw");
                         });

// A program that writes without end and never reads, on a telnet link: the
// door stops reading the caller once the program's queue is full, so what
// the caller can push in stays small.
// This process's resident memory in kB (the runner runs in it).
long OwnResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer's shadow memory grows with every buffer
#else
constexpr bool kSanitized = false;
#endif

TEST_F(ChildRunTest, TheCallerIsNotReadBeyondTheQueueOfAProgramThatNeverReads) {
  Open("telnet:fd:");
  const std::string program = Script("flood", "exec cat /dev/zero\n");
  const long startKb = OwnResidentKb();
  long residentGrowthKb = 0;
  std::thread caller([this, startKb, &residentGrowthKb] {
    const int fd = pair_[1];
    fcntl(fd, F_SETFL, O_NONBLOCK);
    const std::string chunk(64 * 1024, 'x');
    char sink[64 * 1024];
    size_t pushed = 0;
    long peak = OwnResidentKb();
    auto lastProgress = std::chrono::steady_clock::now();
    while (pushed < (64u << 20) &&
           std::chrono::steady_clock::now() - lastProgress < std::chrono::seconds(2)) {
      pollfd both{fd, POLLIN | POLLOUT, 0};
      poll(&both, 1, 100);
      while (read(fd, sink, sizeof sink) > 0) {
      }
      const ssize_t put = write(fd, chunk.data(), chunk.size());
      if (put > 0) {
        pushed += static_cast<size_t>(put);
        lastProgress = std::chrono::steady_clock::now();
      }
      peak = std::max(peak, OwnResidentKb());
    }
    pushedBytes = pushed;
    residentGrowthKb = peak - startKb;
    HangUpCaller();
  });
  const int16_t status = runner->RunProgram(program, "");
  caller.join();
  EXPECT_LT(pushedBytes, size_t{16} << 20);
  if (!kSanitized) {
    EXPECT_LT(residentGrowthKb, 16 * 1024) << "from " << startKb << " kB";
  }
  EXPECT_NE(status, 0);  // ended by the hang-up, one way or another
}

// A kernel without close_range (before Linux 5.9), as seccomp can make one.
bool WithoutCloseRange() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Descriptors the door inherited from its board (ENiGMA½ leaves a pipe on
// 251) stay the door's: the program gets only its three, also where the
// kernel has no close_range.
TEST_F(ChildRunTest, TheProgramGetsOnlyItsThreeDescriptors) {
  Open("fd:");
  int board[2];
  ASSERT_EQ(pipe(board), 0);
  ASSERT_EQ(dup2(board[1], 251), 251);
  close(board[1]);
  // What the program has open; ls's own directory descriptor is the lowest free one, 3.
  auto programDescriptors = [this] {
    if (runner->RunProgram("/bin/ls", "/proc/self/fd") != 0) return std::string("ls failed");
    char listing[256] = {};
    const ssize_t got = read(pair_[1], listing, sizeof listing - 1);
    return std::string(listing, static_cast<size_t>(std::max<ssize_t>(got, 0)));
  };
  EXPECT_EQ(programDescriptors(), "0\n1\n2\n3\n");
  EXPECT_NE(fcntl(251, F_GETFD), -1) << "the door closed the board's descriptor";
  EXPECT_EXIT(
      {
        if (!WithoutCloseRange()) _exit(3);
        _exit(programDescriptors() == "0\n1\n2\n3\n" && fcntl(251, F_GETFD) != -1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  close(251);
  close(board[0]);
}

TEST_F(ChildRunTest, StandardErrorReachesTheSinkALineAtATime) {
  const std::string program =
      Script("chatty", "printf 'one\\rtwo\\n\\n' >&2\nprintf '%0300d' 0 >&2\nprintf '\\nthree' >&2\n");
  std::vector<std::string> lines;
  EXPECT_EQ(runner->RunProgram(program, "", [&](std::string_view line) { lines.emplace_back(line); }), 0);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "one");
  EXPECT_EQ(lines[1], "two");
  EXPECT_EQ(lines[2], std::string(256, '0'));  // a longer line is cut
  EXPECT_EQ(lines[3], "three");
}

}  // namespace
}  // namespace verdax
