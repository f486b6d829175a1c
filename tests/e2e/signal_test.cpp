// SIGTERM and SIGHUP from the BBS end a stdio door on a cooked pty as a lost
// carrier does, wherever the door is waiting: the pty gets its modes back and
// the run's private directory (with the transfer list) is gone.
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "e2e_support.h"

namespace verdax::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kPrompt[] = "choose from below :>";
constexpr char kConfirm[] = "Hit Return to Begin Transfer.";
constexpr char kCarrierText[] = " Carrier Dropped - Returning to BBS.";
constexpr int kGuardMs = 20'000;  // a hang guard, not a measurement

enum class Moment { kConfirmationList, kProgramRunning };

struct SignalCase {
  int signalNumber;
  Moment moment;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << (c.signalNumber == SIGTERM ? "Term" : "HangUp")
      << (c.moment == Moment::kConfirmationList ? "AtTheConfirmationList" : "WhileTheProgramRuns");
}

// The modes a pty starts with, as a BBS hands it to the door.
termios FreshPtyModes() {
  int master = -1, slave = -1;
  termios modes{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &modes);
    close(master);
    close(slave);
  }
  return modes;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

class SignalEndTest : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    std::string problem;
    if (!PrepareSampleBoard(board, &problem)) GTEST_SKIP() << problem;
    fs::create_directories(board.path() / "tmp");
    // A protocol program that says it has started and then waits.
    board.Write("slowsz", "#!/bin/sh\n: > started\nexec sleep 30\n");
    fs::permissions(board.path() / "slowsz", fs::perms::owner_all);
    std::string config = board.Read("VERDAX.CFG");
    const size_t at = config.find("verdax-sz");
    ASSERT_NE(at, std::string::npos);
    board.Write("VERDAX.CFG", config.replace(at, 9, "slowsz"));
  }
  Board board;
};

TEST_P(SignalEndTest, EndsAsACarrierLossAndPutsEverythingBack) {
  const SignalCase c = GetParam();
  const std::string tmp = (board.path() / "tmp").string();
  DoorProcess door(board, {.arguments = {},
                           .environment = {{"TMPDIR", tmp}},
                           .caller = CallerSide::kStdioPty});
  // The door throws away what is typed before it waits: let it get there.
  auto answer = [&](const char* needle, const char* keys) {
    ASSERT_TRUE(door.ReadUntil(needle, kGuardMs)) << door.ScreenDump();
    door.ReadFor(300);
    ASSERT_TRUE(door.Write(keys));
  };
  answer(kPrompt, "2\r");
  answer(kPrompt, "D\r");
  ASSERT_TRUE(door.ReadUntil(kConfirm, kGuardMs)) << door.ScreenDump();
  ASSERT_FALSE(fs::is_empty(tmp)) << "the transfer list is not in a private directory";
  door.ReadFor(300);
  if (c.moment == Moment::kProgramRunning) {
    ASSERT_TRUE(door.Write("\r"));
    for (int i = 0; i < kGuardMs / 20 && !board.Exists("started"); ++i) usleep(20'000);
    ASSERT_TRUE(board.Exists("started")) << door.ScreenDump();
  }

  door.Signal(c.signalNumber);
  EXPECT_EQ(door.WaitExit(kGuardMs), 0) << door.ScreenDump();
  EXPECT_NE(door.ScreenDump().find(kCarrierText), std::string::npos) << door.ScreenDump();
  EXPECT_TRUE(fs::is_empty(tmp)) << "the private directory was left behind";
  termios after{};
  ASSERT_EQ(tcgetattr(door.callerDescriptor(), &after), 0);
  EXPECT_TRUE(SameModes(after, FreshPtyModes())) << "the pty's modes were not put back";
  EXPECT_FALSE(board.Exists("userlog.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalEndTest,
    ::testing::Values(SignalCase{SIGTERM, Moment::kConfirmationList},
                      SignalCase{SIGHUP, Moment::kConfirmationList},
                      SignalCase{SIGTERM, Moment::kProgramRunning},
                      SignalCase{SIGHUP, Moment::kProgramRunning}),
    ::testing::PrintToStringParamName());

}  // namespace
}  // namespace verdax::e2e
