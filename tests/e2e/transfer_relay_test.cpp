// Downloads through the real door, verdax-sz and lrzsz rz, on a pty link and
// over the door's telnet listener: every byte of the batch and every byte the
// door sends after it reach the caller, rz ends at once, each file is
// credited by what arrived (a file missing on the board, a hang-up in the
// middle of a batch), the progress follows the bytes, and a protocol program
// that moves nothing is ended by the stall limit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdarg>  // libtelnet.h needs size_t and va_list before it

#include <libtelnet.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "steady_ms.h"
#include "sz_adapter_support.h"

namespace verdax::e2e {
namespace {

namespace fs = std::filesystem;
using verdax::testing::NowMs;

constexpr int kRecordSize = 115;
constexpr int kCountOffset = 111;
// rz's own closing header: ZFIN in hex form ("**" ZDLE "B08").
const std::string kZfin = "**\x18" "B08";

int16_t CountOf(const std::string& filebase, int entry) {
  const size_t at = static_cast<size_t>((entry - 1) * kRecordSize + kCountOffset);
  if (filebase.size() < at + 2) return -1;
  return static_cast<int16_t>(static_cast<uint8_t>(filebase[at]) |
                              static_cast<uint8_t>(filebase[at + 1]) << 8);
}

bool Transient(ssize_t n) { return n < 0 && (errno == EAGAIN || errno == EINTR); }

// The caller's end of the door's link, as the data bytes it carries.
class CallerEnd {
 public:
  virtual ~CallerEnd() = default;
  [[nodiscard]] virtual int Fd() const = 0;
  // Appends what has arrived; false once the door's side is gone.
  virtual bool Take(std::string& data) = 0;
  // Queues data for the door and writes what the line takes now.
  virtual void Put(std::string_view data) = 0;
  virtual void Flush() = 0;
  [[nodiscard]] virtual bool Pending() const = 0;
  virtual void Close() = 0;
};

class PtyEnd : public CallerEnd {
 public:
  explicit PtyEnd(int fd) : fd_(fd) { fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK); }
  int Fd() const override { return fd_; }
  bool Take(std::string& data) override {
    char buffer[16384];
    const ssize_t got = fd_ < 0 ? 0 : read(fd_, buffer, sizeof buffer);
    if (got > 0) data.append(buffer, static_cast<size_t>(got));
    return got > 0 || Transient(got);
  }
  void Put(std::string_view data) override {
    out_ += data;
    Flush();
  }
  void Flush() override {
    const ssize_t put = out_.empty() || fd_ < 0 ? 0 : write(fd_, out_.data(), out_.size());
    if (put > 0) out_.erase(0, static_cast<size_t>(put));
  }
  bool Pending() const override { return !out_.empty(); }
  void Close() override {}  // DoorProcess closes the master

 private:
  int fd_;
  std::string out_;
};

// A telnet client on the door's listener: binary both ways, 0xFF doubled
// and undoubled, negotiation answered (libtelnet).
class TelnetEnd : public CallerEnd {
 public:
  explicit TelnetEnd(int fd) : fd_(fd) {
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    static const telnet_telopt_t kOptions[] = {{TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                               {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                               {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                               {-1, 0, 0}};
    telnet_ = telnet_init(kOptions, &TelnetEnd::Event, 0, this);
  }
  ~TelnetEnd() override {
    Close();
    telnet_free(telnet_);
  }
  int Fd() const override { return fd_; }
  bool Take(std::string& data) override {
    char buffer[16384];
    const ssize_t got = fd_ < 0 ? 0 : read(fd_, buffer, sizeof buffer);
    sink_ = &data;
    if (got > 0) telnet_recv(telnet_, buffer, static_cast<size_t>(got));
    sink_ = nullptr;
    Flush();
    return got > 0 || Transient(got);
  }
  void Put(std::string_view data) override {
    telnet_send(telnet_, data.data(), data.size());
    Flush();
  }
  void Flush() override {
    const ssize_t put = out_.empty() || fd_ < 0 ? 0 : send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (put > 0) out_.erase(0, static_cast<size_t>(put));
  }
  bool Pending() const override { return !out_.empty(); }
  void Close() override {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  static void Event(telnet_t*, telnet_event_t* event, void* self) {
    auto* end = static_cast<TelnetEnd*>(self);
    if (event->type == TELNET_EV_DATA && end->sink_ != nullptr)
      end->sink_->append(event->data.buffer, event->data.size);
    if (event->type == TELNET_EV_SEND) end->out_.append(event->data.buffer, event->data.size);
  }

  int fd_;
  telnet_t* telnet_ = nullptr;
  std::string out_;
  std::string* sink_ = nullptr;
};

// What the caller's side saw of one rz run.
struct RzRun {
  int exitCode = -1;
  int64_t zfinAtMs = -1;  // rz sent its ZFIN (the batch is over)
  int64_t exitAtMs = -1;
  bool hungUp = false;
  size_t fromLine = 0;  // bytes read from the door's line while rz ran
};

// The caller's terminal: the door's data shown, and rz run on it as a
// terminal's own receiver runs (started on the offer, and once the "OO" after
// the batch has come, what follows is the screen's again).
class Caller {
 public:
  explicit Caller(CallerEnd& end) : end_(end) {}

  bool ReadUntil(std::string_view needle, int timeoutMs = 10000) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
      const size_t at = data_.find(needle, from_);
      if (at != std::string::npos) {
        from_ = at + needle.size();
        return true;
      }
      if (NowMs() >= deadline) return false;
      Wait(50);
      if (!end_.Take(data_)) return data_.find(needle, from_) != std::string::npos;
    }
  }
  void Write(std::string_view bytes) {
    end_.Put(bytes);
    for (int i = 0; i < 100 && end_.Pending(); ++i) {
      Wait(10);
      end_.Flush();
    }
  }
  [[nodiscard]] const std::string& Data() const { return data_; }

  // rz -b (and options) in directory; towards rz at most bytesPerSecond (0:
  // as fast as it comes). hangUp, asked every pass, closes the line.
  RzRun Receive(const fs::path& directory, const std::vector<std::string>& options,
                long bytesPerSecond = 0, const std::function<bool(const RzRun&)>& hangUp = {},
                const std::function<void()>& meanwhile = {}) {
    int pair[2];
    RzRun run;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return run;
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<std::string> argv{"/usr/bin/rz", "-b"};
    argv.insert(argv.end(), options.begin(), options.end());
    const pid_t rz = sz::Spawn(argv, pair[1], directory, "/usr/bin:/bin", devNull);
    close(pair[1]);
    close(devNull);
    const int local = pair[0];
    fcntl(local, F_SETFL, fcntl(local, F_GETFL) | O_NONBLOCK);
    std::string toRz = data_.substr(from_);  // the offer, read with the screen
    data_.resize(from_);
    std::string fromRz;  // rz's own bytes, searched for its ZFIN
    bool offRz = false;  // the "OO" came: the rest is the screen's
    const int64_t started = NowMs();
    int64_t budgetFrom = started;
    size_t forwarded = 0;
    char buffer[16384];
    int64_t lastMeanwhile = 0;
    while (NowMs() - started < 60000) {
      // A slow receiver holds the line back as a real one does: little is
      // read ahead of what rz has taken.
      const bool readLine = offRz || bytesPerSecond == 0 || toRz.size() < 4096;
      pollfd fds[2] = {{end_.Fd(), static_cast<short>(readLine ? POLLIN : 0), 0},
                       {local, static_cast<short>(POLLIN | (toRz.empty() ? 0 : POLLOUT)), 0}};
      poll(fds, 2, bytesPerSecond > 0 ? 5 : 20);
      std::string got;
      if (readLine && !end_.Take(got)) run.hungUp = true;
      run.fromLine += got.size();
      if (offRz) {
        data_ += got;
      } else {
        toRz += got;
        if (run.zfinAtMs >= 0) {
          const size_t oo = toRz.find("OO");
          if (oo != std::string::npos) {
            data_ += toRz.substr(oo + 2);
            toRz.resize(oo + 2);
            offRz = true;
          }
        }
      }
      // Towards rz within the budget: a slow line, read as it goes.
      size_t allowed = toRz.size();
      if (bytesPerSecond > 0) {
        const size_t budget = static_cast<size_t>((NowMs() - budgetFrom) * bytesPerSecond / 1000);
        allowed = std::min(allowed, budget > forwarded ? budget - forwarded : 0);
      }
      if (allowed > 0) {
        const ssize_t n = send(local, toRz.data(), allowed, MSG_NOSIGNAL);
        if (n > 0) {
          toRz.erase(0, static_cast<size_t>(n));
          forwarded += static_cast<size_t>(n);
        }
      }
      const ssize_t back = read(local, buffer, sizeof buffer);
      if (back > 0) {
        fromRz.append(buffer, static_cast<size_t>(back));
        end_.Put({buffer, static_cast<size_t>(back)});
        if (run.zfinAtMs < 0 && fromRz.find(kZfin) != std::string::npos) run.zfinAtMs = NowMs();
      }
      end_.Flush();
      if (meanwhile && NowMs() - lastMeanwhile >= 100) {
        meanwhile();
        lastMeanwhile = NowMs();
      }
      int status = 0;
      if (waitpid(rz, &status, WNOHANG) == rz) {
        run.exitAtMs = NowMs();
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
        break;
      }
      if (hangUp && hangUp(run)) {
        run.hungUp = true;
        break;
      }
    }
    if (run.exitCode == -1) {
      kill(rz, SIGKILL);
      waitpid(rz, nullptr, 0);
    }
    close(local);
    if (!offRz) data_ += toRz;  // rz ended without the batch's end: the screen's again
    return run;
  }

 private:
  void Wait(int ms) {
    pollfd fd{end_.Fd(), POLLIN, 0};
    poll(&fd, 1, ms);
  }

  CallerEnd& end_;
  std::string data_;
  size_t from_ = 0;
};

enum class Line { kPty, kTelnet };

struct LineCase {
  Line line;
  const char* szOptions;
};

std::string NameOf(const ::testing::TestParamInfo<LineCase>& info) {
  return std::string(info.param.line == Line::kPty ? "Pty" : "Telnet") +
         (info.param.szOptions[0] == '\0' ? "Plain" : "Escaped");
}

// verdax.log's events for the sample board's caller; file names as base names.
std::vector<std::string> CallEvents(const Board& board) {
  static const std::regex kLine(R"(^\S+ node 1 "JOHN SMITH" (.*)$)");
  std::vector<std::string> events;
  std::istringstream in(board.Read("verdax.log"));
  std::smatch match;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, match, kLine))
      events.push_back(std::regex_replace(match[1].str(), std::regex(R"([^ ]*\\)"), ""));
  }
  return events;
}

std::string EventStarting(const Board& board, const std::string& start) {
  for (const std::string& event : CallEvents(board))
    if (event.starts_with(start)) return event;
  return "";
}

double SecondsOf(const std::string& event) {
  std::smatch m;
  if (!std::regex_search(event, m, std::regex(R"( seconds=(\d+\.\d))"))) return -1;
  return std::stod(m[1]);
}

class RelayedDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
    ASSERT_TRUE(fs::exists("/usr/bin/rz")) << "lrzsz is not installed";
    fs::create_directories(board.path() / "recv");
    options.environment["PATH"] = std::string(VERDAX_BINARY_DIR) + ":/usr/bin:/bin";
    // The forced first file: every byte value, 300 000 of them.
    board.Write("FILES/WELCOME.TXT", sz::AllBytes(300000));
  }

  // Starts the door on the line; the caller's end is then ready.
  void StartDoor(Line line, const std::string& szOptions) {
    if (!szOptions.empty()) options.environment["VERDAX_SZ_OPTIONS"] = szOptions;
    if (line == Line::kTelnet) {
      const int port = FreeTcpPort();
      options.environment["VERDAX_COM1"] = "telnet:listen:127.0.0.1:" + std::to_string(port);
      options.caller = CallerSide::kNone;
      door = std::make_unique<DoorProcess>(board, options);
      end = std::make_unique<TelnetEnd>(ConnectTcp(port, 10000));
    } else {
      door = std::make_unique<DoorProcess>(board, options);
      end = std::make_unique<PtyEnd>(door->callerDescriptor());
    }
    caller = std::make_unique<Caller>(*end);
  }

  // Marks the entries (the forced entry 1 is marked already), gives D and
  // confirms; each line goes in once the door waits for it.
  void StartDownload(const std::vector<int>& entries) {
    ASSERT_TRUE(caller->ReadUntil(kPrompt, 15000)) << door->ScreenDump();
    for (const int entry : entries) {
      ASSERT_TRUE(door->WaitForScreen(kPrompt)) << door->ScreenDump();
      caller->Write(std::to_string(entry) + "\r");
      ASSERT_TRUE(caller->ReadUntil(kPrompt)) << door->ScreenDump();
    }
    ASSERT_TRUE(door->WaitForScreen(kPrompt)) << door->ScreenDump();
    caller->Write("D\r");
    ASSERT_TRUE(caller->ReadUntil("Hit Return to Begin Transfer.")) << door->ScreenDump();
    ASSERT_TRUE(door->WaitForScreen("Hit Return to Begin Transfer.")) << door->ScreenDump();
    caller->Write("\r");
    // The offer: rz starts on it, as a terminal's receiver does.
    ASSERT_TRUE(caller->ReadUntil("rz\r")) << door->ScreenDump();
  }

  void HangUp() {
    if (end) end->Close();
    if (door) door->CloseCaller();
  }

  Board board;
  DoorOptions options;
  std::unique_ptr<DoorProcess> door;
  std::unique_ptr<CallerEnd> end;
  std::unique_ptr<Caller> caller;
};

class LineTest : public RelayedDownloadTest, public ::testing::WithParamInterface<LineCase> {};

// The batch arrives whole and is credited; rz ends within half a second of
// the batch's end, and the door's next screen reaches the caller whole.
TEST_P(LineTest, BatchArrivesWholeAndEverythingAfterItReachesTheCaller) {
  StartDoor(GetParam().line, GetParam().szOptions);
  StartDownload({2});
  const RzRun run = caller->Receive(board.path() / "recv", {});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(board.Read("recv/WELCOME.TXT"), board.Read("FILES/WELCOME.TXT"));
  EXPECT_EQ(board.Read("recv/RULES.TXT"), board.Read("FILES/RULES.TXT"));
  ASSERT_GE(run.zfinAtMs, 0);
  EXPECT_LT(run.exitAtMs - run.zfinAtMs, 500) << "rz waited for the closing OO";
  ASSERT_TRUE(caller->ReadUntil(kPrompt, 15000)) << door->ScreenDump();
  // Every byte after the batch is the caller's: the result line and the redraw.
  EXPECT_NE(caller->Data().find("Good Transfer..... Complete.!"), std::string::npos)
      << caller->Data().substr(0, 400);
  EXPECT_NE(caller->Data().find("D O W N L O A D"), std::string::npos);

  const std::string filebase = board.Read("filebase.dat");
  EXPECT_EQ(CountOf(filebase, 1), 1);
  EXPECT_EQ(CountOf(filebase, 2), 1);
  EXPECT_NE(board.Read("forced.dat").find("01-"), std::string::npos);
  const std::string welcome = EventStarting(board, "download good WELCOME.TXT ");
  EXPECT_TRUE(std::regex_match(welcome, std::regex(R"(download good WELCOME.TXT bytes=300000 seconds=\d+\.\d cps=\d+)")))
      << board.Read("verdax.log");
  // The rate fits the bytes and the seconds (no first file in no time).
  std::smatch m;
  ASSERT_TRUE(std::regex_search(welcome, m, std::regex(R"(seconds=(\d+\.\d) cps=(\d+))")));
  const double seconds = std::stod(m[1]);
  const long long cps = std::stoll(m[2]);
  EXPECT_GT(cps, 0) << welcome;
  if (seconds >= 0.2) {
    EXPECT_NEAR(static_cast<double>(cps), 300000 / seconds, 300000 / seconds * 0.3) << welcome;
  }
  HangUp();
  EXPECT_TRUE(door->WaitExit(10000).has_value());
}

INSTANTIATE_TEST_SUITE_P(Lines, LineTest,
                         ::testing::Values(LineCase{Line::kPty, ""}, LineCase{Line::kPty, "-e"},
                                           LineCase{Line::kTelnet, ""},
                                           LineCase{Line::kTelnet, "-e"}),
                         NameOf);

// A catalogue file missing on the board, in the middle of a batch of three:
// named to the caller and in the log, left out; the other two arrive and count.
TEST_F(RelayedDownloadTest, MissingFileInTheMiddleIsNamedAndTheRestArrives) {
  fs::remove(board.path() / "FILES/RULES.TXT");
  StartDoor(Line::kPty, "");
  StartDownload({2, 4});
  EXPECT_NE(caller->Data().find("Not on the board, so not sent: RULES.TXT"), std::string::npos);
  const RzRun run = caller->Receive(board.path() / "recv", {});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(board.Read("recv/WELCOME.TXT"), board.Read("FILES/WELCOME.TXT"));
  EXPECT_EQ(board.Read("recv/HAYES.TXT"), board.Read("FILES/HAYES.TXT"));
  ASSERT_TRUE(caller->ReadUntil(kPrompt, 15000)) << door->ScreenDump();
  EXPECT_NE(caller->Data().find("2 of 3 files arrived."), std::string::npos);
  EXPECT_NE(caller->Data().find("Not sent: RULES.TXT"), std::string::npos);
  const std::string filebase = board.Read("filebase.dat");
  EXPECT_EQ(CountOf(filebase, 1), 1);
  EXPECT_EQ(CountOf(filebase, 2), 0);
  EXPECT_EQ(CountOf(filebase, 4), 1);
  const std::string userlog = board.Read("userlog.txt");
  EXPECT_NE(userlog.find("D/Led:WELCOME.TXT"), std::string::npos) << userlog;
  EXPECT_NE(userlog.find("D/Led:HAYES.TXT"), std::string::npos) << userlog;
  EXPECT_EQ(userlog.find("D/Led:RULES.TXT"), std::string::npos) << userlog;
  EXPECT_NE(EventStarting(board, "download missing RULES.TXT: not found as "), "")
      << board.Read("verdax.log");
  EXPECT_NE(EventStarting(board, "download good HAYES.TXT bytes="), "");
  HangUp();
  EXPECT_TRUE(door->WaitExit(10000).has_value());
}

// A hang-up in the middle of the second of three files: the first keeps its
// credit (count, userlog.txt, forced record), the second is logged with the
// bytes that reached the line, the third as never begun.
TEST_F(RelayedDownloadTest, HangUpInTheSecondOfThreeKeepsTheFirstsCredit) {
  board.Write("FILES/RULES.TXT", sz::AllBytes(400000));
  StartDoor(Line::kPty, "");
  StartDownload({2, 4});
  const fs::path partial = board.path() / "recv/RULES.TXT";
  const RzRun run = caller->Receive(board.path() / "recv", {}, 100000, [&](const RzRun&) {
    std::error_code error;
    return fs::file_size(partial, error) > 60000 && !error;
  });
  ASSERT_TRUE(run.hungUp);
  EXPECT_EQ(board.Read("recv/WELCOME.TXT"), board.Read("FILES/WELCOME.TXT"));
  HangUp();
  EXPECT_TRUE(door->WaitExit(15000).has_value()) << door->ScreenDump();

  const std::string filebase = board.Read("filebase.dat");
  EXPECT_EQ(CountOf(filebase, 1), 1);
  EXPECT_EQ(CountOf(filebase, 2), 0);
  EXPECT_EQ(CountOf(filebase, 4), 0);
  const std::string userlog = board.Read("userlog.txt");
  EXPECT_NE(userlog.find("JOHN SMITH\r\nD/Led:WELCOME.TXT  on:"), std::string::npos) << userlog;
  EXPECT_EQ(userlog.find("D/Led:RULES.TXT"), std::string::npos) << userlog;
  EXPECT_NE(board.Read("forced.dat").find("01-"), std::string::npos);
  const std::string log = board.Read("verdax.log");
  EXPECT_NE(EventStarting(board, "download good WELCOME.TXT bytes=300000 "), "") << log;
  const std::string rules = EventStarting(board, "download bad RULES.TXT bytes=");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(rules, m, std::regex(R"(bytes=(\d+) )"))) << log;
  EXPECT_GT(std::stoll(m[1]), 60000 - 16384) << rules;
  EXPECT_LT(std::stoll(m[1]), 400000) << rules;
  EXPECT_NE(EventStarting(board, "download bad HAYES.TXT bytes=0 "), "") << log;
  EXPECT_EQ(CallEvents(board).back(), "end hang-up");
  // Seconds as the files took them at 100 000 bytes a second.
  EXPECT_GE(SecondsOf(EventStarting(board, "download good WELCOME.TXT ")), 1.5) << log;
  EXPECT_GE(SecondsOf(rules), 0.3) << log;
}

// A receiver read slowly: the node's status and row 25 rise while the file
// goes, never above what has gone onto the caller's line.
TEST_F(RelayedDownloadTest, ProgressRisesWithTheBytesAndNeverAboveThem) {
  board.Write("FILES/WELCOME.TXT", sz::AllBytes(120000));
  StartDoor(Line::kPty, "");
  StartDownload({});
  const std::regex status(R"(transfer: file 1 of 1, (\d+) of 120000 bytes)");
  const std::regex row(R"(Sending WELCOME.TXT: (\d+) of 120000 bytes)");
  std::vector<long long> seen;
  long long aboveBy = 0;
  size_t lineBytes = 0;
  // What the door put on the line and the test has not read yet: the pty's
  // own buffer at most.
  constexpr long long kPtyRoom = 64 * 1024;
  auto check = [&] {
    std::smatch m;
    const std::string text = board.Read("verdax-node1.status");
    if (std::regex_search(text, m, status)) {
      const long long bytes = std::stoll(m[1]);
      if (seen.empty() || bytes != seen.back()) seen.push_back(bytes);
      aboveBy = std::max(aboveBy, bytes - static_cast<long long>(lineBytes) - kPtyRoom);
    }
    const std::string screen = board.Read(".screen");
    if (std::regex_search(screen, m, row))
      aboveBy = std::max(aboveBy, std::stoll(m[1]) - static_cast<long long>(lineBytes) - kPtyRoom);
  };
  const RzRun run = caller->Receive(
      board.path() / "recv", {}, 25000,
      [&](const RzRun& sofar) {
        lineBytes = sofar.fromLine;
        return false;
      },
      check);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(board.Read("recv/WELCOME.TXT"), board.Read("FILES/WELCOME.TXT"));
  ASSERT_GE(seen.size(), 3u) << "the status did not follow the transfer";
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  EXPECT_LE(aboveBy, 0) << "a figure above what went onto the line";
  // The log: the file's own time and rate at 25 000 bytes a second.
  ASSERT_TRUE(caller->ReadUntil(kPrompt, 15000)) << door->ScreenDump();
  const std::string welcome = EventStarting(board, "download good WELCOME.TXT bytes=120000 ");
  EXPECT_GE(SecondsOf(welcome), 3.0) << board.Read("verdax.log");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(welcome, m, std::regex(R"(cps=(\d+))"))) << welcome;
  EXPECT_NEAR(std::stod(m[1]), 25000, 12500) << welcome;
  HangUp();
  EXPECT_TRUE(door->WaitExit(10000).has_value());
}

// A protocol program that ignores SIGHUP and SIGTERM and moves nothing is
// ended by the stall limit while the caller stays on line; the caller and
// the log are told.
TEST_F(RelayedDownloadTest, HungProgramEndsByTheStallLimit) {
  board.Write("hangsz", "#!/bin/sh\ntrap '' HUP TERM\nwhile :; do sleep 1; done\n");
  fs::permissions(board.path() / "hangsz", fs::perms::owner_all);
  std::string config = board.Read("VERDAX.CFG");
  const size_t at = config.find("verdax-sz");
  ASSERT_NE(at, std::string::npos);
  board.Write("VERDAX.CFG", config.replace(at, 9, "hangsz"));
  options.environment["VERDAX_STALL_SECONDS"] = "2";
  StartDoor(Line::kPty, "");
  ASSERT_TRUE(caller->ReadUntil(kPrompt, 15000)) << door->ScreenDump();
  ASSERT_TRUE(door->WaitForScreen(kPrompt)) << door->ScreenDump();
  caller->Write("D\r");
  ASSERT_TRUE(caller->ReadUntil("Hit Return to Begin Transfer.")) << door->ScreenDump();
  ASSERT_TRUE(door->WaitForScreen("Hit Return to Begin Transfer.")) << door->ScreenDump();
  const int64_t started = NowMs();
  caller->Write("\r");
  ASSERT_TRUE(caller->ReadUntil("Nothing moved for 2 seconds: the transfer was stopped.", 20000))
      << door->ScreenDump();
  // The ladder: SIGHUP at 2 s, SIGTERM 2 s and SIGKILL 5 s after it.
  EXPECT_LT(NowMs() - started, 12000);
  ASSERT_TRUE(caller->ReadUntil("BAD Transfer..... Incomplete.!")) << door->ScreenDump();
  ASSERT_TRUE(caller->ReadUntil(kPrompt, 15000)) << door->ScreenDump();
  EXPECT_NE(EventStarting(board, "transfer stalled: nothing moved for 2 s"), "")
      << board.Read("verdax.log");
  // No program left: the bracket keeps pgrep's own shell out of the match.
  EXPECT_EQ(RunShell("pgrep -f '" + board.path().string() + "/[h]angsz'").output, "");
  HangUp();
  EXPECT_TRUE(door->WaitExit(10000).has_value());
}

}  // namespace
}  // namespace verdax::e2e
