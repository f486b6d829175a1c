// SIGTERM and SIGHUP from the BBS end a stdio door on a cooked pty as a lost
// carrier does, wherever the door is waiting, at once (no pause for a caller
// who is gone): the pty gets its modes back, the run's private directory
// (with the transfer list) is gone and the board's files are whole.
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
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

enum class Moment {
  kRipWindow,         // the RIP query's reply window
  kList,              // the selection screen's prompt
  kConfirmationList,  // "Hit Return to Begin Transfer."
  kProgramRunning,    // a program that ends on SIGHUP, as sz does
  kGoodTransferEnds,  // the caller hangs up as the program ends well
  kBadTransferPause,  // the pause after "BAD Transfer"
  kStubbornProgram,   // a program that ignores SIGHUP and SIGTERM
};

struct SignalCase {
  const char* name;
  int signalNumber;
  Moment moment;
  // What the protocol program does once it has said it started.
  const char* program = "exec sleep 30";
  // From the signal to the door's end. Generous for a loaded machine, yet
  // shorter than the pause (4 s) a caller who is gone must not get; a
  // stubborn program is killed 5 s after the hang-up.
  int endsWithinMs = 3000;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// Entry n's download count in filebase.dat.
int CountOf(const std::string& filebase, int n) {
  constexpr size_t kRecordSize = 115, kCountOffset = 111;
  const size_t at = static_cast<size_t>(n - 1) * kRecordSize + kCountOffset;
  if (filebase.size() < at + 2) return -1;
  return static_cast<unsigned char>(filebase[at]) | static_cast<unsigned char>(filebase[at + 1]) << 8;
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
    board.Write("protocol", std::string("#!/bin/sh\n: > started\n") + GetParam().program + "\n");
    fs::permissions(board.path() / "protocol", fs::perms::owner_all);
    std::string config = board.Read("VERDAX.CFG");
    const size_t at = config.find("verdax-sz");
    ASSERT_NE(at, std::string::npos);
    board.Write("VERDAX.CFG", config.replace(at, 9, "protocol"));
  }
  Board board;
};

TEST_P(SignalEndTest, EndsAtOnceAsACarrierLossAndPutsEverythingBack) {
  const SignalCase c = GetParam();
  const std::string tmp = (board.path() / "tmp").string();
  const std::string filebase = board.Read("filebase.dat");
  DoorProcess door(board, {.arguments = {},
                           .environment = {{"TMPDIR", tmp}},
                           .caller = CallerSide::kStdioPty});
  // The door throws away what is typed before it waits: let it get there.
  auto answer = [&](const char* needle, const char* keys) {
    ASSERT_TRUE(door.ReadUntil(needle, kGuardMs)) << door.ScreenDump();
    door.ReadFor(300);
    ASSERT_TRUE(door.Write(keys));
  };
  if (c.moment == Moment::kRipWindow) {
    ASSERT_TRUE(door.ReadUntil("testing for RIP compatibility", kGuardMs)) << door.ScreenDump();
  } else if (c.moment == Moment::kList) {
    ASSERT_TRUE(door.ReadUntil(kPrompt, kGuardMs)) << door.ScreenDump();
    door.ReadFor(300);
  } else {
    answer(kPrompt, "2\r");
    answer(kPrompt, "D\r");
    ASSERT_TRUE(door.ReadUntil(kConfirm, kGuardMs)) << door.ScreenDump();
    ASSERT_FALSE(fs::is_empty(tmp)) << "the transfer list is not in a private directory";
    door.ReadFor(300);
  }
  if (c.moment >= Moment::kProgramRunning) {
    ASSERT_TRUE(door.Write("\r"));
    for (int i = 0; i < kGuardMs / 20 && !board.Exists("started"); ++i) usleep(20'000);
    ASSERT_TRUE(board.Exists("started")) << door.ScreenDump();
  }
  if (c.moment == Moment::kBadTransferPause) {
    ASSERT_TRUE(door.ReadUntil("BAD Transfer", kGuardMs)) << door.ScreenDump();
  }

  const auto signalledAt = std::chrono::steady_clock::now();
  if (c.signalNumber != 0) {
    door.Signal(c.signalNumber);
    // ENiGMA½ sends a second SIGHUP as it closes the door's socket.
    if (c.signalNumber == SIGHUP) {
      usleep(30'000);
      door.Signal(SIGHUP);
    }
  }
  const std::optional<int> exitCode = door.WaitExit(c.endsWithinMs);
  const auto took = std::chrono::steady_clock::now() - signalledAt;
  ASSERT_EQ(exitCode, 0) << "still running after " << c.endsWithinMs << " ms\n" << door.ScreenDump();
  EXPECT_LT(took, std::chrono::milliseconds(c.endsWithinMs));
  EXPECT_NE(door.ScreenDump().find(kCarrierText), std::string::npos) << door.ScreenDump();
  EXPECT_TRUE(fs::is_empty(tmp)) << "the private directory was left behind";
  termios after{};
  ASSERT_EQ(tcgetattr(door.callerDescriptor(), &after), 0);
  EXPECT_TRUE(SameModes(after, FreshPtyModes())) << "the pty's modes were not put back";
  const std::string filebaseAfter = board.Read("filebase.dat");
  ASSERT_EQ(filebaseAfter.size(), filebase.size());
  const int counted = c.moment == Moment::kGoodTransferEnds ? 1 : 0;
  EXPECT_EQ(CountOf(filebaseAfter, 1), CountOf(filebase, 1) + counted);
  EXPECT_EQ(CountOf(filebaseAfter, 2), CountOf(filebase, 2) + counted);
  if (counted != 0) {
    // Logged and counted although the caller is gone.
    const std::string userlog = board.Read("userlog.txt");
    EXPECT_NE(userlog.find("D/Led:WELCOME.TXT"), std::string::npos) << userlog;
    EXPECT_NE(userlog.find("D/Led:RULES.TXT"), std::string::npos) << userlog;
  } else {
    EXPECT_FALSE(board.Exists("userlog.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalEndTest,
    ::testing::Values(
        SignalCase{"HangUpDuringTheRipWindow", SIGHUP, Moment::kRipWindow},
        SignalCase{"HangUpAtTheList", SIGHUP, Moment::kList},
        SignalCase{"TermAtTheConfirmationList", SIGTERM, Moment::kConfirmationList},
        SignalCase{"HangUpAtTheConfirmationList", SIGHUP, Moment::kConfirmationList},
        SignalCase{"TermWhileTheProgramRuns", SIGTERM, Moment::kProgramRunning},
        SignalCase{"HangUpWhileTheProgramRuns", SIGHUP, Moment::kProgramRunning},
        // The program itself is the caller hanging up: the door's SIGHUP comes
        // as the last file is in.
        SignalCase{"HangUpAsAGoodTransferEnds", 0, Moment::kGoodTransferEnds,
                   "trap '' HUP\nkill -HUP $PPID\nsleep 0.2\nexit 0"},
        SignalCase{"HangUpDuringTheBadTransferPause", SIGHUP, Moment::kBadTransferPause, "exit 1"},
        SignalCase{"HangUpWithAProgramThatIgnoresIt", SIGHUP, Moment::kStubbornProgram,
                   "trap '' HUP TERM\nwhile :; do sleep 1; done", 8000}),
    ::testing::PrintToStringParamName());

}  // namespace
}  // namespace verdax::e2e
