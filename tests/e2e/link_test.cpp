// The caller links of the real door: a pty slave, stdio on a cooked pty the
// way a pty-hosting BBS runs doors, and a telnet caller on a listening socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>
#include <string>

#include "e2e_support.h"

namespace verdax::e2e {
namespace {

using namespace std::string_literals;

constexpr char kCarrierText[] = " Carrier Dropped - Returning to BBS.";
constexpr char kOpening[] = "testing for RIP compatibility";
// The selection prompt: the door is waiting for the caller.
constexpr char kPrompt[] = "choose from below :>";
constexpr int kGuardMs = 20'000;  // a hang guard, not a measurement

class LinkEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    if (!PrepareSampleBoard(board, &problem)) GTEST_SKIP() << problem;
  }
  Board board;
};

TEST_F(LinkEndToEnd, PtyCallerGetsTheOpeningAndHangingUpEndsTheDoor) {
  DoorProcess door(board);
  ASSERT_TRUE(door.ReadUntil(kOpening, kGuardMs)) << door.Received();
  ASSERT_TRUE(door.ReadUntil(kPrompt, kGuardMs)) << door.Received();
  door.CloseCaller();
  EXPECT_EQ(door.WaitExit(kGuardMs), 0);
  EXPECT_NE(door.ScreenDump().find(kCarrierText), std::string::npos) << door.ScreenDump();
}

TEST_F(LinkEndToEnd, StdioOnACookedPtyIsRawBothWaysAndOneHangUpEndsIt) {
  DoorProcess door(board, {.arguments = {}, .environment = {}, .caller = CallerSide::kStdioPty});
  ASSERT_TRUE(door.ReadUntil(kPrompt, kGuardMs)) << door.Received();
  ASSERT_TRUE(door.WaitForScreen(kPrompt, kGuardMs));
  const size_t promptEnd = door.Received().size();
  // Line ends go out as the door sends them (LF CR), not turned into CR LF.
  EXPECT_NE(door.Received().find("compatibility....\n\r\x1b[!"), std::string::npos);
  EXPECT_EQ(door.Received().find("\r\n"), std::string::npos);
  // ^C is a byte for the door (ignored), not a signal; "Z" without a line
  // end reaches it at once and comes back once, from the door's own echo.
  ASSERT_TRUE(door.Write("\x03"));
  door.ReadFor(300);
  ASSERT_TRUE(door.Write("Z"));
  ASSERT_TRUE(door.ReadUntil("Z", kGuardMs));
  door.ReadFor(300);
  const std::string answer = door.Received().substr(promptEnd);
  EXPECT_EQ(std::count(answer.begin(), answer.end(), 'Z'), 1) << answer;
  EXPECT_FALSE(door.WaitExit(0).has_value()) << "^C ended the door";

  door.Signal(SIGHUP);  // the pty stays open, as the BBS leaves it
  EXPECT_EQ(door.WaitExit(kGuardMs), 0);
  EXPECT_NE(door.ScreenDump().find(kCarrierText), std::string::npos) << door.ScreenDump();
  termios modes{};
  ASSERT_EQ(tcgetattr(door.callerDescriptor(), &modes), 0);
  EXPECT_TRUE(modes.c_lflag & ICANON) << "the terminal was left raw";
  EXPECT_TRUE(modes.c_lflag & ECHO);
  EXPECT_TRUE(modes.c_oflag & OPOST);
}

// The board reads the door's last screen only after the door has gone, as a
// busy board does: every byte of the end is still there, on a pty device link
// and on stdio whose standard output is a pty, for an ANSI and a RIP caller.
struct EndCase {
  const char* name;
  CallerSide caller;
  bool rip;
  std::string end;
};

void PrintTo(const EndCase& each, std::ostream* os) { *os << each.name; }

class LastBytesTest : public LinkEndToEnd, public ::testing::WithParamInterface<EndCase> {};

TEST_P(LastBytesTest, ArriveWhenTheBoardReadsAfterTheDoorHasGone) {
  const EndCase& each = GetParam();
  // No forced entry, so Q ends the call at once.
  ASSERT_EQ(RunQuietly({VERDAX_BINARY_DIR "/vxsetup", "files", "set", "1", "--not-forced"}, board.path()), 0);
  // verdax-sz on PATH, so the start-up finds the protocol program at once.
  DoorProcess door(board, {.arguments = {},
                           .environment = {{"PATH", VERDAX_BINARY_DIR ":/usr/bin:/bin"}},
                           .caller = each.caller});
  if (each.rip) {
    ASSERT_TRUE(door.ReadUntil("\x1b[!", kGuardMs)) << door.Received();
    ASSERT_TRUE(door.Write("RIPSCRIP015400"));
  }
  ASSERT_TRUE(door.WaitForScreen(kPrompt, kGuardMs)) << door.ScreenDump();
  door.ReadFor(100);
  const size_t before = door.Received().size();
  ASSERT_TRUE(door.Write("Q\r"));
  ASSERT_EQ(door.WaitExit(kGuardMs, false), 0) << door.ScreenDump();
  door.ReadFor(300);
  const std::string tail = door.Received().substr(before);
  EXPECT_TRUE(tail.ends_with(each.end)) << ::testing::PrintToString(tail);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LastBytesTest,
    ::testing::Values(EndCase{"PtyAnsi", CallerSide::kPty, false, "\n\r\x1b[40m\x1b[2J"},
                      EndCase{"StdioPtyAnsi", CallerSide::kStdioPty, false, "\n\r\x1b[40m\x1b[2J"},
                      EndCase{"PtyRip", CallerSide::kPty, true, "\n\r!|*"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A telnet port someone else holds: the door says so in the board's log
// (it has no terminal of its own) and ends, as nobody can ever call.
TEST_F(LinkEndToEnd, ATakenTelnetPortIsReportedWithTheSystemsReason) {
  const int port = FreeTcpPort();
  ASSERT_GT(port, 0);
  const std::string setting = "telnet:listen:127.0.0.1:" + std::to_string(port);
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  DoorProcess door(board, {.arguments = {},
                           .environment = {{"VERDAX_COM1", setting},
                                           {"PATH", VERDAX_BINARY_DIR ":/usr/bin:/bin"}},
                           .caller = CallerSide::kNone});
  // It serves nobody, so it ends at once, with the cause's code.
  EXPECT_EQ(door.WaitExit(5000), 7);
  close(holder);
  const std::string log = door.StandardError();
  EXPECT_NE(log.find(" Link VERDAX_COM1=" + setting + " not opened: Address already in use\n"),
            std::string::npos) << log;
  EXPECT_EQ(log.find("No caller and no keyboard"), std::string::npos) << log;
}

// Reads the socket until needle has arrived; false at the guard.
bool ReadSocketUntil(int fd, std::string& seen, std::string_view needle, size_t from = 0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (seen.find(needle, from) != std::string::npos) return true;
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      seen.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      return false;
    } else {
      usleep(20'000);
    }
  }
  return false;
}

// Resident memory of a process in kB, from /proc; -1 when it is gone.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer's own memory counts in the door's
#else
constexpr bool kSanitized = false;
#endif

// A caller that asks IAC DO STATUS without end and never reads: the door's
// memory stays small (it stops taking questions while its answers wait), and
// it ends at once when the caller goes.
TEST_F(LinkEndToEnd, NegotiationFloodFromACallerWhoNeverReadsKeepsTheDoorSmall) {
  const int port = FreeTcpPort();
  ASSERT_GT(port, 0);
  DoorProcess door(board, {.arguments = {},
                           .environment = {{"VERDAX_COM1",
                                            "telnet:listen:127.0.0.1:" + std::to_string(port)},
                                           {"PATH", VERDAX_BINARY_DIR ":/usr/bin:/bin"}},
                           .caller = CallerSide::kNone});
  // A telnet caller on the smallest receive window that never reads a byte.
  const int peer = verdax::testing::ConnectTcp(port, kGuardMs, 1);
  ASSERT_GE(peer, 0);
  fcntl(peer, F_SETFL, O_NONBLOCK);
  const long before = ResidentKb(door.pid());
  ASSERT_GT(before, 0);
  std::string flood;
  for (int i = 0; i < 4096; ++i) flood += "\xFF\xFD\x05";
  // Until the door has taken 64 MB of questions, or has taken none for 2 s.
  constexpr size_t kFloodLimit = 64 << 20;
  constexpr int kBlockedMs = 2000;
  size_t sent = 0;
  long peak = before;
  auto lastTaken = std::chrono::steady_clock::now();
  while (sent < kFloodLimit && std::chrono::steady_clock::now() - lastTaken <
                                   std::chrono::milliseconds(kBlockedMs)) {
    const ssize_t put = send(peer, flood.data(), flood.size(), MSG_NOSIGNAL);
    if (put > 0) {
      sent += static_cast<size_t>(put);
      lastTaken = std::chrono::steady_clock::now();
    } else {
      usleep(10'000);
    }
    peak = std::max(peak, ResidentKb(door.pid()));
  }
  EXPECT_LT(sent, kFloodLimit);
  // Under the sanitizer the door's start-up alone grows it by about 12 MB.
  EXPECT_LT(peak - before, (kSanitized ? 24 : 8) * 1024) << "from " << before << " kB";
  if (!kSanitized) {
    EXPECT_LT(peak, 16 * 1024);
  }
  close(peer);
  EXPECT_EQ(door.WaitExit(kGuardMs), 0) << door.StandardError();
}

TEST_F(LinkEndToEnd, TelnetCallerNegotiatesAndIacSurvivesBothWays) {
  const int port = FreeTcpPort();
  ASSERT_GT(port, 0);
  DoorProcess door(board, {.arguments = {},
                           .environment = {{"VERDAX_COM1",
                                            "telnet:listen:127.0.0.1:" + std::to_string(port)}},
                           .caller = CallerSide::kNone});
  const int peer = ConnectTcp(port, kGuardMs);
  ASSERT_GE(peer, 0);
  std::string seen;
  // IAC WILL ECHO, IAC WILL SGA, IAC WILL BINARY, IAC DO BINARY.
  ASSERT_TRUE(ReadSocketUntil(peer, seen, "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00"s));
  const std::string answer = "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00"s;
  ASSERT_EQ(send(peer, answer.data(), answer.size(), 0), static_cast<ssize_t>(answer.size()));
  ASSERT_TRUE(ReadSocketUntil(peer, seen, kPrompt)) << seen;
  ASSERT_TRUE(door.WaitForScreen(kPrompt, kGuardMs));
  const size_t afterPrompt = seen.size();

  // A typed 0xFF arrives doubled, is taken as one byte and echoed doubled.
  ASSERT_EQ(send(peer, "\xFF\xFF", 2, 0), 2);
  ASSERT_TRUE(ReadSocketUntil(peer, seen, "\xFF\xFF", afterPrompt))
      << seen.substr(afterPrompt) << door.ScreenDump() << door.StandardError();
  // The door answered nothing more: the negotiation had settled.
  EXPECT_EQ(seen.find("\xFF\xFB", 12), std::string::npos);
  EXPECT_EQ(seen.find("\xFF\xFD", 12), std::string::npos);

  close(peer);
  EXPECT_EQ(door.WaitExit(kGuardMs), 0);
  EXPECT_NE(door.ScreenDump().find(kCarrierText), std::string::npos) << door.ScreenDump();
}

}  // namespace
}  // namespace verdax::e2e
