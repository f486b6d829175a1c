// A download through the real door on a pty: the caller marks a file, gives
// D, and rz on the caller's side receives the batch from verdax-sz; then the
// logs, counts and forced record. A failed or cancelled transfer changes nothing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace verdax::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kRecordSize = 115;
constexpr int kCountOffset = 111;

int16_t CountOf(const std::string& filebase, int entry) {
  size_t at = static_cast<size_t>((entry - 1) * kRecordSize + kCountOffset);
  if (filebase.size() < at + 2) return -1;
  return static_cast<int16_t>(static_cast<uint8_t>(filebase[at]) |
                              static_cast<uint8_t>(filebase[at + 1]) << 8);
}

// Starts rz -b (and option, if any) on fd, receiving into directory.
pid_t StartRz(int fd, const fs::path& directory, const char* option = nullptr) {
  pid_t rz = fork();
  if (rz == 0) {
    dup2(fd, 0);
    dup2(fd, 1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    if (chdir(directory.c_str()) != 0) _exit(120);
    execl("/usr/bin/rz", "rz", "-b", option, static_cast<char*>(nullptr));
    _exit(127);
  }
  return rz;
}

// rz on the caller's end of the pty, receiving into directory.
int ReceiveWithRz(int callerFd, const fs::path& directory, const char* option = nullptr) {
  int flags = fcntl(callerFd, F_GETFL);
  fcntl(callerFd, F_SETFL, flags & ~O_NONBLOCK);  // rz wants a blocking line
  int status = WaitChild(StartRz(callerFd, directory, option), std::chrono::seconds(30));
  fcntl(callerFd, F_SETFL, flags);
  return status;
}

// Looks at the door's screen dump every 10 ms for a text that shows only for
// a while.
class ScreenWatch {
 public:
  ScreenWatch(const Board& board, std::string text)
      : thread_([this, &board, text] {
          while (!seen_ && !stop_) {
            seen_ = board.Read(".screen").find(text) != std::string::npos;
            usleep(10'000);
          }
        }) {}
  ~ScreenWatch() {
    stop_ = true;
    thread_.join();
  }
  [[nodiscard]] bool Seen() const { return seen_; }

 private:
  std::atomic<bool> seen_{false}, stop_{false};
  std::thread thread_;
};

// rz behind a relay that turns every LF from the door into CR LF, as
// ENiGMA's terminal encoder does to a door's output; the caller's bytes go
// back unchanged. Returns rz's exit status once it has ended.
// fromDoor, when given, gets every byte read from the door on the way: once rz
// has given up, the door's next screen may come before rz's end is seen.
int ReceiveThroughLfRewriter(int callerFd, const fs::path& directory, std::chrono::seconds limit,
                             std::string* fromDoor = nullptr) {
  int link[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, link) != 0) return -1;
  fcntl(link[0], F_SETFD, FD_CLOEXEC);
  pid_t rz = StartRz(link[1], directory);
  close(link[1]);
  fcntl(link[0], F_SETFL, O_NONBLOCK);
  std::string toRz, toDoor;
  bool rzOpen = true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (rzOpen && std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{callerFd, static_cast<short>(POLLIN | (toDoor.empty() ? 0 : POLLOUT)), 0},
                     {link[0], static_cast<short>(POLLIN | (toRz.empty() ? 0 : POLLOUT)), 0}};
    poll(fds, 2, 50);
    ssize_t got = read(callerFd, buffer, sizeof buffer);
    if (fromDoor != nullptr && got > 0) fromDoor->append(buffer, static_cast<size_t>(got));
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') toRz += '\r';
      toRz += buffer[i];
    }
    got = read(link[0], buffer, sizeof buffer);
    if (got > 0) toDoor.append(buffer, static_cast<size_t>(got));
    if (got == 0) rzOpen = false;
    // rz may be gone already: no SIGPIPE for the test.
    got = toRz.empty() ? 0 : send(link[0], toRz.data(), toRz.size(), MSG_NOSIGNAL);
    if (got > 0) toRz.erase(0, static_cast<size_t>(got));
    got = toDoor.empty() ? 0 : write(callerFd, toDoor.data(), toDoor.size());
    if (got > 0) toDoor.erase(0, static_cast<size_t>(got));
  }
  // What rz said last (its cancel, for one) still reaches the door.
  for (int i = 0; i < 100 && !toDoor.empty(); ++i) {
    ssize_t got = write(callerFd, toDoor.data(), toDoor.size());
    if (got > 0) toDoor.erase(0, static_cast<size_t>(got));
    else poll(nullptr, 0, 10);
  }
  close(link[0]);
  if (rzOpen) kill(rz, SIGTERM);  // still retrying at the limit: a failed transfer
  return WaitChild(rz, std::chrono::seconds(10));
}

// verdax.log's events for the sample board's caller, the time and node
// checked and taken off; file names as their base names.
std::vector<std::string> CallEvents(const Board& board) {
  static const std::regex kLine(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d node 1 "JOHN SMITH" (.*)$)");
  std::vector<std::string> events;
  std::istringstream in(board.Read("verdax.log"));
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, match, kLine)) {
      events.push_back("not a log line: " + line);
      continue;
    }
    events.push_back(std::regex_replace(match[1].str(), std::regex(R"([^ ]*\\)"), ""));
  }
  return events;
}

enum class Outcome { kReceived, kProgramFails, kCallerCancels };

void PrintTo(Outcome outcome, std::ostream* os) {
  *os << (outcome == Outcome::kReceived         ? "Received"
          : outcome == Outcome::kProgramFails   ? "ProgramExitsOne"
                                                : "CallerCancels");
}

// Marks entry 2 (entry 1 is the board's forced file) and gives D. Each
// line goes in once the door waits for it (the local screen is dumped
// then): a line read starts by dropping what was typed ahead, and a slow
// door (a sanitizer build) would lose a line sent on its prompt alone.
void StartDownload(DoorProcess& door) {
  ASSERT_TRUE(door.ReadUntil(kPrompt, 15000)) << door.ScreenDump();
  ASSERT_TRUE(door.WaitForScreen(kPrompt)) << door.ScreenDump();
  ASSERT_TRUE(door.Write("2\r"));
  ASSERT_TRUE(door.ReadUntil(kPrompt)) << door.ScreenDump();
  ASSERT_TRUE(door.WaitForScreen("<*>  [ 2]")) << door.ScreenDump();
  ASSERT_TRUE(door.Write("D\r"));
  ASSERT_TRUE(door.ReadUntil("Hit Return to Begin Transfer.")) << door.ScreenDump();
  ASSERT_TRUE(door.WaitForScreen("Hit Return to Begin Transfer.")) << door.ScreenDump();
  ASSERT_TRUE(door.Write("\r"));
}

class DoorDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
    ASSERT_TRUE(fs::exists(VERDAX_BINARY_DIR "/verdax-sz")) << "verdax-sz is not built";
    ASSERT_TRUE(fs::exists("/usr/bin/rz")) << "lrzsz is not installed";
    fs::create_directories(board.path() / "recv");
    options.environment["PATH"] = std::string(VERDAX_BINARY_DIR) + ":/usr/bin:/bin";
  }

  void ExpectNothingChanged() {
    EXPECT_FALSE(board.Exists("userlog.txt"));
    std::string filebase = board.Read("filebase.dat");
    EXPECT_EQ(CountOf(filebase, 1), 0);
    EXPECT_EQ(CountOf(filebase, 2), 0);
  }

  Board board;
  DoorOptions options;
};

TEST_F(DoorDownloadTest, CallerReceivesTheBatchAndItIsLoggedAndCounted) {
  DoorProcess door(board, options);
  StartDownload(door);
  // sz's progress and its result go to the sysop's screen (and not the
  // caller's) until the selection screen is drawn again: watch the screen.
  ScreenWatch result(board, "Transfer ended well: Transfer complete");
  ASSERT_EQ(ReceiveWithRz(door.callerDescriptor(), board.path() / "recv"), 0);
  EXPECT_EQ(board.Read("recv/WELCOME.TXT"), board.Read("FILES/WELCOME.TXT"));
  EXPECT_EQ(board.Read("recv/RULES.TXT"), board.Read("FILES/RULES.TXT"));
  EXPECT_FALSE(board.Exists("recv/STARTER.ZIP"));

  // rz may still be reading when the door reports the good transfer and take
  // that line with it; the selection screen that follows is the caller's.
  ASSERT_TRUE(door.ReadUntil(kPrompt, 10000)) << door.ScreenDump();
  EXPECT_TRUE(result.Seen());
  // The forced file was sent, so the caller may leave. The prompt is drawn
  // before the read starts (and drops type-ahead): Q goes in until it is taken.
  std::optional<int> exitCode;
  for (int i = 0; i < 20 && !exitCode; ++i) {
    ASSERT_TRUE(door.Write("Q\r"));
    exitCode = door.WaitExit(500);
  }
  EXPECT_EQ(exitCode, 0) << door.ScreenDump();
  EXPECT_EQ(door.Received().find("Transfer ended"), std::string::npos);
  EXPECT_EQ(door.Received().find("Bytes Sent"), std::string::npos);

  std::string userlog = board.Read("userlog.txt");
  EXPECT_NE(userlog.find("JOHN SMITH\r\nD/Led:WELCOME.TXT  on:"), std::string::npos) << userlog;
  EXPECT_NE(userlog.find("JOHN SMITH\r\nD/Led:RULES.TXT  on:"), std::string::npos) << userlog;
  std::string filebase = board.Read("filebase.dat");
  EXPECT_EQ(CountOf(filebase, 1), 1);
  EXPECT_EQ(CountOf(filebase, 2), 1);
  EXPECT_EQ(CountOf(filebase, 3), 0);
  std::string forced = board.Read("forced.dat");
  EXPECT_NE(forced.find("JOHN SMITH"), std::string::npos);
  EXPECT_NE(forced.find("01-"), std::string::npos);

  // The whole call in verdax.log: each file with its own bytes and rate
  // from verdax-sz's reports.
  const std::vector<std::string> events = CallEvents(board);
  const std::string welcome = std::to_string(fs::file_size(board.path() / "FILES/WELCOME.TXT"));
  const std::string rules = std::to_string(fs::file_size(board.path() / "FILES/RULES.TXT"));
  ASSERT_EQ(events.size(), 5u) << board.Read("verdax.log");
  EXPECT_EQ(events[0], "start terminal=ANSI charset=cp437");
  EXPECT_TRUE(std::regex_match(events[1], std::regex("download good WELCOME.TXT bytes=" + welcome +
                                                     R"( seconds=\d+\.\d cps=\d+)")))
      << events[1];
  EXPECT_TRUE(std::regex_match(events[2], std::regex("download good RULES.TXT bytes=" + rules +
                                                     R"( seconds=\d+\.\d cps=\d+)")))
      << events[2];
  EXPECT_EQ(events[3], "forced taken WELCOME.TXT entry=1");
  EXPECT_EQ(events[4], "end quit");
  // The node's status and screen files are gone with the call.
  EXPECT_FALSE(board.Exists("verdax-node1.status"));
  EXPECT_FALSE(board.Exists("verdax-node1.screen"));
}

// The forced file taken is on record at once: vxsetup forced list shows it
// while the caller is still on-line, and a hang-up afterwards keeps it.
TEST_F(DoorDownloadTest, ForcedFileTakenIsKeptWhenTheCallerHangsUpAfterwards) {
  DoorProcess door(board, options);
  StartDownload(door);
  ASSERT_EQ(ReceiveWithRz(door.callerDescriptor(), board.path() / "recv"), 0);
  ASSERT_TRUE(door.ReadUntil(kPrompt, 10000)) << door.ScreenDump();
  const std::string listed = RunShell(std::string(VERDAX_BINARY_DIR) + "/vxsetup --dir '" +
                                      board.path().string() + "' forced list 2>&1")
                                 .output;
  EXPECT_NE(listed.find("JOHN SMITH"), std::string::npos) << listed;
  EXPECT_NE(board.Read("forced.dat").find("01-"), std::string::npos);

  door.CloseCaller();
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenDump();
  EXPECT_NE(board.Read("forced.dat").find("01-"), std::string::npos);
  EXPECT_EQ(CallEvents(board).back(), "end hang-up");
}

class FailedDownloadTest : public DoorDownloadTest,
                           public ::testing::WithParamInterface<Outcome> {};

TEST_P(FailedDownloadTest, ShowsBadTransferAndChangesNothing) {
  if (GetParam() == Outcome::kProgramFails) {
    board.Write("failsz", "#!/bin/sh\nexit 1\n");
    fs::permissions(board.path() / "failsz", fs::perms::owner_all);
    std::string config = board.Read("VERDAX.CFG");
    size_t at = config.find("verdax-sz");
    ASSERT_NE(at, std::string::npos);
    board.Write("VERDAX.CFG", config.replace(at, 9, "failsz"));
  }
  DoorProcess door(board, options);
  StartDownload(door);
  if (GetParam() == Outcome::kCallerCancels) {
    // The caller's terminal answers sz's offer with the ZMODEM abort until sz gives up.
    ASSERT_TRUE(door.ReadUntil("rz\r**", 10000)) << door.ScreenDump();
    const std::string abort = std::string(10, '\x18') + std::string(10, '\b');
    for (int i = 0; i < 100 && door.Received().find("BAD Transfer") == std::string::npos; ++i) {
      ASSERT_TRUE(door.Write(abort));
      door.ReadFor(100);
    }
  }
  ASSERT_TRUE(door.ReadUntil("BAD Transfer..... Incomplete.!", 15000)) << door.ScreenDump();
  ASSERT_TRUE(door.ReadUntil(kPrompt, 10000)) << door.ScreenDump();
  ExpectNothingChanged();

  // The forced file is still owed: Q does not end the call.
  ASSERT_TRUE(door.Write("Q\r"));
  EXPECT_FALSE(door.WaitExit(1500).has_value());
  door.CloseCaller();
  EXPECT_EQ(door.WaitExit(10000), 0);
  EXPECT_EQ(board.Read("forced.dat").find("01-"), std::string::npos);
  ExpectNothingChanged();

  // Each file of the batch logged as bad with the program's code, then the
  // notice on quitting and the hang-up.
  const std::vector<std::string> events = CallEvents(board);
  ASSERT_GE(events.size(), 4u) << board.Read("verdax.log");
  EXPECT_EQ(events.front(), "start terminal=ANSI charset=cp437");
  EXPECT_TRUE(events[1].starts_with("download bad WELCOME.TXT ")) << events[1];
  EXPECT_TRUE(events[2].starts_with("download bad RULES.TXT ")) << events[2];
  EXPECT_TRUE(std::regex_search(events[2], std::regex(" code=\\d+$"))) << events[2];
  EXPECT_EQ(events.back(), "end hang-up");
  EXPECT_FALSE(board.Exists("verdax-node1.status"));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, FailedDownloadTest,
                         ::testing::Values(Outcome::kProgramFails, Outcome::kCallerCancels),
                         ::testing::PrintToStringParamName());

// rz -p skips WELCOME.TXT, which the caller has, and takes RULES.TXT: the
// file that arrived is credited, the skipped one (the forced file) is still
// owed, and the caller is told which did not arrive.
TEST_F(DoorDownloadTest, ReceiverSkippingAFileKeepsTheCreditForTheRest) {
  DoorProcess door(board, options);
  StartDownload(door);
  board.Write("recv/WELCOME.TXT", "the caller's own copy");
  EXPECT_EQ(ReceiveWithRz(door.callerDescriptor(), board.path() / "recv", "-p"), 0);
  EXPECT_EQ(board.Read("recv/WELCOME.TXT"), "the caller's own copy");
  EXPECT_EQ(board.Read("recv/RULES.TXT"), board.Read("FILES/RULES.TXT"));
  ASSERT_TRUE(door.ReadUntil(kPrompt, 15000)) << door.ScreenDump();
  EXPECT_NE(door.Received().find("1 of 2 files arrived."), std::string::npos) << door.ScreenDump();
  const std::string received = door.Received();
  EXPECT_NE(received.find("Not sent: WELCOME.TXT"), std::string::npos)
      << received.substr(received.find("1 of 2 files arrived."), 200);

  const std::string userlog = board.Read("userlog.txt");
  EXPECT_EQ(userlog.find("D/Led:WELCOME.TXT"), std::string::npos) << userlog;
  EXPECT_NE(userlog.find("JOHN SMITH\r\nD/Led:RULES.TXT  on:"), std::string::npos) << userlog;
  const std::string filebase = board.Read("filebase.dat");
  EXPECT_EQ(CountOf(filebase, 1), 0);
  EXPECT_EQ(CountOf(filebase, 2), 1);
  // The forced file is still owed: Q does not end the call.
  ASSERT_TRUE(door.Write("Q\r"));
  EXPECT_FALSE(door.WaitExit(1500).has_value());
  door.CloseCaller();
  EXPECT_EQ(door.WaitExit(10000), 0);
  EXPECT_EQ(board.Read("forced.dat").find("01-"), std::string::npos);
  const std::vector<std::string> events = CallEvents(board);
  ASSERT_GE(events.size(), 4u) << board.Read("verdax.log");
  EXPECT_TRUE(events[1].starts_with("download bad WELCOME.TXT bytes=0 ")) << events[1];
  EXPECT_TRUE(events[2].starts_with("download good RULES.TXT ")) << events[2];
  EXPECT_TRUE(events[3].starts_with("transfer part 1 of 2 arrived code=")) << events[3];
}

// A board that turns the door's LF into CR LF (ENiGMA½, stdio and socket
// doors alike) breaks plain ZMODEM; VERDAX_SZ_OPTIONS=-e (escape every
// control character) gets the files through whole.
class LfRewritingBoardTest : public DoorDownloadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LfRewritingBoardTest, PlainSzFailsAndEscapedSzArrivesWhole) {
  const bool escaped = GetParam();
  if (escaped) options.environment["VERDAX_SZ_OPTIONS"] = "-e";
  DoorProcess door(board, options);
  StartDownload(door);
  // Plain ZMODEM through the rewriter only retries until somebody gives up:
  // 20 s of it is a failed transfer, and the caller's abort then ends sz at
  // once instead of after its own time-outs.
  std::string fromDoor;
  const int rz = ReceiveThroughLfRewriter(door.callerDescriptor(), board.path() / "recv",
                                          std::chrono::seconds(escaped ? 45 : 20), &fromDoor);
  if (!escaped) {
    EXPECT_NE(rz, 0);
    // rz that gave up by itself cancels, and the door may answer before rz is gone.
    const char* const bad = "BAD Transfer..... Incomplete.!";
    if (fromDoor.find(bad) == std::string::npos) {
      const std::string abort = std::string(10, '\x18') + std::string(10, '\b');
      for (int i = 0; i < 100 && door.Received().find("BAD Transfer") == std::string::npos; ++i) {
        ASSERT_TRUE(door.Write(abort));
        door.ReadFor(100);
      }
      ASSERT_TRUE(door.ReadUntil(bad, 15000)) << door.ScreenDump();
    }
    ASSERT_TRUE(door.ReadUntil(kPrompt, 10000)) << door.ScreenDump();
    ExpectNothingChanged();
    return;
  }
  EXPECT_EQ(rz, 0);
  EXPECT_EQ(board.Read("recv/WELCOME.TXT"), board.Read("FILES/WELCOME.TXT"));
  EXPECT_EQ(board.Read("recv/RULES.TXT"), board.Read("FILES/RULES.TXT"));
  ASSERT_TRUE(door.ReadUntil(kPrompt, 10000)) << door.ScreenDump();
  std::string userlog = board.Read("userlog.txt");
  EXPECT_NE(userlog.find("D/Led:WELCOME.TXT  on:"), std::string::npos) << userlog;
  EXPECT_NE(userlog.find("D/Led:RULES.TXT  on:"), std::string::npos) << userlog;
  EXPECT_EQ(CountOf(board.Read("filebase.dat"), 2), 1);
}

INSTANTIATE_TEST_SUITE_P(SzOptions, LfRewritingBoardTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Escaped" : "Plain";
                         });

// A board deep in a host tree, as boards under a BBS's own directory are:
// every path over 200 characters. The drop directory, VERDAX.CFG found along
// PATH, the screens and the notice, the files sent, the confirmation list
// and the logs all work as in a short one.
TEST(DeepBoardTest, DropFilesConfigurationScreensDownloadAndLogsWork) {
  const std::string deep = std::string(100, 'b') + "/" + std::string(100, 'c');
  Board board("bbs/" + deep);
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  ASSERT_GT(board.path().string().size(), 200u);
  const fs::path drop = board.path() / ("node1/" + std::string(100, 'd'));
  const fs::path configDir = board.path() / ("cfg/" + std::string(100, 'e'));
  fs::create_directories(drop);
  fs::create_directories(configDir);
  fs::create_directories(board.path() / "recv");
  fs::rename(board.path() / "DOOR.SYS", drop / "DOOR.SYS");
  std::string config = board.Read("VERDAX.CFG");
  const size_t line2 = config.find("\r\n") + 2;
  config.replace(line2, config.find("\r\n", line2) - line2, drop.string());
  fs::remove(board.path() / "VERDAX.CFG");
  std::ofstream(configDir / "VERDAX.CFG", std::ios::binary) << config;

  DoorOptions options;
  options.environment["PATH"] =
      configDir.string() + ":" + std::string(VERDAX_BINARY_DIR) + ":/usr/bin:/bin";
  DoorProcess door(board, options);
  ASSERT_TRUE(door.ReadUntil(kPrompt, 15000)) << door.ScreenDump() << door.StandardError();
  // Entry 14 (page 2) is above the caller's level: the notice names it.
  auto answer = [&door](const char* line, const char* shows) {
    ASSERT_TRUE(door.WaitForScreen(kPrompt)) << door.ScreenDump();
    ASSERT_TRUE(door.Write(line));
    ASSERT_TRUE(door.ReadUntil(shows)) << door.ScreenDump();
  };
  answer("N\r", "Sysop notes");
  answer("14\r", "SYSOP.TXT");
  ASSERT_TRUE(door.WaitForScreen("Press Enter")) << door.ScreenDump();
  ASSERT_TRUE(door.Write("\r"));
  ASSERT_TRUE(door.ReadUntil(kPrompt)) << door.ScreenDump();
  answer("P\r", "Welcome to the board");
  StartDownload(door);
  ASSERT_EQ(ReceiveWithRz(door.callerDescriptor(), board.path() / "recv"), 0);
  EXPECT_EQ(board.Read("recv/WELCOME.TXT"), board.Read("FILES/WELCOME.TXT"));
  EXPECT_EQ(board.Read("recv/RULES.TXT"), board.Read("FILES/RULES.TXT"));
  ASSERT_TRUE(door.ReadUntil(kPrompt, 10000)) << door.ScreenDump();
  std::optional<int> exitCode;
  for (int i = 0; i < 20 && !exitCode; ++i) {
    ASSERT_TRUE(door.Write("Q\r"));
    exitCode = door.WaitExit(500);
  }
  EXPECT_EQ(exitCode, 0) << door.ScreenDump();

  const std::string& received = door.Received();
  EXPECT_NE(received.find("D O W N L O A D"), std::string::npos);  // the opening screen
  EXPECT_EQ(received.find("Can't find"), std::string::npos);
  EXPECT_EQ(received.find("NOT FONUD!"), std::string::npos);
  EXPECT_NE(received.find(" WELCOME.TXT        "), std::string::npos);
  EXPECT_NE(received.find(" RULES.TXT        "), std::string::npos);
  const std::string userlog = board.Read("userlog.txt");
  EXPECT_NE(userlog.find("JOHN SMITH\r\nD/Led:WELCOME.TXT  on:"), std::string::npos) << userlog;
  EXPECT_NE(userlog.find("JOHN SMITH\r\nD/Led:RULES.TXT  on:"), std::string::npos) << userlog;
  EXPECT_EQ(userlog.find("NOT FONUD!"), std::string::npos) << userlog;
  const std::string filebase = board.Read("filebase.dat");
  EXPECT_EQ(CountOf(filebase, 1), 1);
  EXPECT_EQ(CountOf(filebase, 2), 1);
  EXPECT_NE(board.Read("forced.dat").find("01-"), std::string::npos);
}

}  // namespace
}  // namespace verdax::e2e
