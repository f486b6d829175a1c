// vxsetup try --telnet: the door serves one call on a loopback port, and
// Debian telnet in tmux (a real terminal) is the caller the try made up.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "tmux_terminal.h"

namespace verdax::e2e {
namespace {

namespace fs = std::filesystem;

// Thirty seconds for each wait on the listener and on the caller's screen.
constexpr int kGuardMs = 30000;

// vxsetup with no terminal of its own, its output into a file.
pid_t StartVxsetup(const std::vector<std::string>& args, const fs::path& output,
                   const fs::path& tmp) {
  // A failed fork comes back as -1 and is returned as it is; the test's ASSERT_GT(tried, 0) stops
  // there.
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    setsid();  // no controlling terminal: the door has no local screen
    setenv("VERDAX_CONSOLE", "none", 1);
    // The test later searches this directory for leftover vxsetup-try- entries, so the child must
    // be told to make its temporary files here.
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("PATH", VERDAX_BINARY_DIR ":/usr/bin:/bin", 1);
    // execv wants mutable pointers and a null at the end. They point into args, which outlives
    // them because the fork copied it.
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which must not run twice.
    _exit(127);
  }
  return child;
}

TEST(TryTelnetEndToEnd, OneTelnetCallAsTheTestCallerOnAScratchCopy) {
  ASSERT_TRUE(fs::exists("/usr/bin/tmux")) << "tmux is not installed";
  ASSERT_TRUE(fs::exists("/usr/bin/telnet")) << "telnet is not installed";
  Board board;
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  // The board's files are read before the try starts, so that the checks at the end can compare
  // them byte for byte.
  const std::string doorSys = board.Read("DOOR.SYS");
  const std::string catalogue = board.Read("filebase.dat");
  const std::string log = "2026-12-31T23:59:00 node=1 caller=\"JOHN SMITH\" end quit\n";
  board.Write("verdax.log", log);
  // A second directory for the output file, the terminal and the child's TMPDIR, so nothing the
  // test makes itself lands on the board under comparison.
  Board scratch;
  const int port = FreeTcpPort();
  ASSERT_GT(port, 0);
  const fs::path output = scratch.path() / "vxsetup.out";
  const pid_t tried = StartVxsetup({VERDAX_BINARY_DIR "/vxsetup", "--dir", board.path().string(),
                                    "try", "--telnet", std::to_string(port), "--name",
                                    "Ann Caller", "--level", "95", "--minutes", "30"},
                                   output, scratch.path());
  ASSERT_GT(tried, 0);
  // Telnet does not retry a refused connection, so the door has to be listening before the caller
  // starts.
  ASSERT_TRUE(WaitForListener(port, kGuardMs)) << scratch.Read("vxsetup.out");
  EXPECT_NE(scratch.Read("vxsetup.out").find("    telnet 127.0.0.1 " + std::to_string(port) + "\n"),
            std::string::npos)
      << scratch.Read("vxsetup.out");

  {
    // The inner block ends this object's life before WaitChild runs; with the call still up, the
    // try would have no hang-up to end on.
    TmuxTerminal caller(scratch.path(),
                        {"telnet", "127.0.0.1", std::to_string(port)});
    ASSERT_TRUE(caller.Started());
    ASSERT_TRUE(caller.WaitFor("Welcome, Ann Caller!", kGuardMs)) << caller.Capture();
    ASSERT_TRUE(caller.WaitFor(kPrompt, kGuardMs)) << caller.Capture();
    // Entry 14 needs level 90: the try's caller may mark it.
    caller.Type("N\r");
    ASSERT_TRUE(caller.WaitFor("[14] Sysop notes", kGuardMs)) << caller.Capture();
    // No Enter follows: the mark is expected as soon as the second digit is in.
    caller.Type("14");
    ASSERT_TRUE(caller.WaitFor("<*>  [14]", kGuardMs)) << caller.Capture();
  }  // the caller hangs up

  EXPECT_EQ(WaitChild(tried, std::chrono::seconds(30)), 0) << scratch.Read("vxsetup.out");
  EXPECT_NE(scratch.Read("vxsetup.out").find("The try has ended"), std::string::npos)
      << scratch.Read("vxsetup.out");
  EXPECT_EQ(board.Read("DOOR.SYS"), doorSys);
  EXPECT_EQ(board.Read("filebase.dat"), catalogue);
  EXPECT_EQ(board.Read("verdax.log"), log);
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    // rfind with position 0 matches only at the start of the name, so this is a prefix test:
    // vxsetup.out gives npos and passes.
    EXPECT_EQ(entry.path().filename().string().rfind("vxsetup-try-", 0), std::string::npos)
        << entry.path();
  }
}

}  // namespace
}  // namespace verdax::e2e
