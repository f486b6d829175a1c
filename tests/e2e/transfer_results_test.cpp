// verdax-sz's per-file lines against the real lrzsz receiver, with and
// without sz -e: each file's result as the receiver got it, progress that
// follows the bytes verdax-sz wrote, a missing file, a skip, a hang-up.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "sz_adapter_support.h"

namespace {

using verdax::e2e::WaitChild;
using namespace verdax::e2e::sz;
using namespace std::chrono_literals;

// The room verdax-sz's line has for bytes the relay has not read yet.
constexpr int kRoom = 8192;

// verdax-sz and rz -b (plus rzOptions) on socket pairs, the relay between;
// towards rz at most bytesPerSecond (0: as fast as it goes).
class BatchRun {
 public:
  BatchRun(const Scratch& scratch, const std::vector<fs::path>& files, const std::string& szOptions,
           long bytesPerSecond, const std::vector<std::string>& rzOptions = {}) {
    std::string list;
    for (const fs::path& file : files) list += file.string() + "\r\n";
    const fs::path listPath = scratch.Write("tosend.lst", list);
    fs::create_directories(scratch.path() / "recv");
    int adapterLine[2], receiverLine[2], errors[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, adapterLine) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, receiverLine) != 0 ||
        pipe2(errors, O_CLOEXEC) != 0)
      throw std::runtime_error("no socket pair");
    // Little room between verdax-sz and the relay, so what the relay has
    // read is close to what verdax-sz wrote.
    setsockopt(adapterLine[0], SOL_SOCKET, SO_SNDBUF, &kRoom, sizeof kRoom);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::map<std::string, std::string> extra;
    if (!szOptions.empty()) extra["VERDAX_SZ_OPTIONS"] = szOptions;
    adapter = Spawn({kAdapter, "port", "1", "pB1024", "ha", "on", "sz", "@" + listPath.string()},
                    adapterLine[0], scratch.path(), "/usr/bin:/bin", errors[1], extra);
    // rz starts once sz's offer is there, as a caller's terminal starts its
    // receiver when it sees one: with -e, sz then offers everything twice.
    pollfd offer{adapterLine[1], POLLIN, 0};
    poll(&offer, 1, 10000);
    std::vector<std::string> rz{"/usr/bin/rz", "-b"};
    rz.insert(rz.end(), rzOptions.begin(), rzOptions.end());
    receiver = Spawn(rz, receiverLine[0], scratch.path() / "recv", "/usr/bin:/bin", devNull);
    close(adapterLine[0]);
    close(receiverLine[0]);
    close(errors[1]);
    close(devNull);
    relay = std::make_unique<Relay>(adapterLine[1], receiverLine[1], bytesPerSecond);
    log = std::make_unique<ErrorLog>(errors[0], relay.get());
  }

  pid_t adapter = -1;
  pid_t receiver = -1;
  std::unique_ptr<Relay> relay;
  std::unique_ptr<ErrorLog> log;
};

// What sits between verdax-sz's write and the relay's read (see kRoom).
constexpr long long kInFlight = 32768;

// The first line of text that starts with prefix (at the start or after a
// CR or LF), without its end; empty when none does.
std::string LineStarting(const std::string& text, const std::string& prefix) {
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    if (at != 0 && text[at - 1] != '\n' && text[at - 1] != '\r') continue;
    return text.substr(at, text.find_first_of("\r\n", at) - at);
  }
  return {};
}

struct Progress {
  long long sent, size, rate;
};

// The progress updates for name, as their numbers, and the lines they came on.
std::vector<Progress> ProgressOf(const std::vector<ErrorLog::Line>& lines, const std::string& name,
                                 std::vector<ErrorLog::Line>* matched = nullptr) {
  const std::string prefix = "Sending " + name + ": ";
  std::vector<Progress> found;
  for (const ErrorLog::Line& line : lines) {
    Progress p{};
    if (line.text.rfind(prefix, 0) != 0 || line.text.back() != '\r' ||
        std::sscanf(line.text.c_str() + prefix.size(), "%lld of %lld bytes, %lld cps", &p.sent,
                    &p.size, &p.rate) != 3)
      continue;
    found.push_back(p);
    if (matched != nullptr) matched->push_back(line);
  }
  return found;
}

struct Sent {
  long long bytes = -1, rate = -1;
  double seconds = -1;
};

Sent SentOf(const std::string& text, const std::string& name) {
  const std::string prefix = "Sent " + name + ": ";
  const std::string line = LineStarting(text, prefix);
  Sent sent;
  char unit = 0;
  if (line.empty() ||
      std::sscanf(line.c_str() + prefix.size(), "%lld bytes, %lld cps, %lf %c", &sent.bytes,
                  &sent.rate, &sent.seconds, &unit) != 4 ||
      unit != 's' || line.find('.') == std::string::npos)
    return {};
  return sent;
}

struct NotSent {
  long long sent = -1, size = -1;
  std::string reason;
};

NotSent NotSentOf(const std::string& text, const std::string& name) {
  const std::string prefix = "Not sent " + name + ": ";
  const std::string line = LineStarting(text, prefix);
  NotSent result;
  int reasonAt = 0;
  if (line.empty() ||
      std::sscanf(line.c_str() + prefix.size(), "%lld of %lld bytes, %n", &result.sent,
                  &result.size, &reasonAt) != 2 ||
      reasonAt == 0)
    return {};
  result.reason = line.substr(prefix.size() + static_cast<size_t>(reasonAt));
  return result;
}

class ResultsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kAdapter)) << kAdapter << " not built (target verdax-sz)";
    ASSERT_TRUE(fs::exists("/usr/bin/rz") && fs::exists("/usr/bin/sz")) << "lrzsz not installed";
  }
  std::string Options() const { return GetParam(); }
  Scratch scratch;
};

// sz -e calls a first file of 2 KB or more "skipped" that rz received whole:
// each file's line follows what rz got, so the batch is good.
TEST_P(ResultsTest, EveryFileOfTheBatchIsSentWhole) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"ALLBYTES.BIN", AllBytes(300000)},
      {"read me.txt", "line one\r\nline two\n"},
      {"NEWS.TXT", AllBytes(5000)}};
  std::vector<fs::path> paths;
  for (const auto& [name, bytes] : files) paths.push_back(scratch.Write("send/" + name, bytes));
  BatchRun run(scratch, paths, Options(), 0);
  EXPECT_EQ(WaitChild(run.adapter, 30s), 0);
  EXPECT_EQ(WaitChild(run.receiver, 30s), 0);
  run.relay->HangUp();
  const std::string text = run.log->Text();
  for (const auto& [name, bytes] : files) {
    EXPECT_TRUE(ReadFile(scratch.path() / "recv" / name) == bytes) << name << " differs";
    EXPECT_NE(text.find("Sending " + name + "\n"), std::string::npos) << text;
    const Sent sent = SentOf(text, name);
    EXPECT_EQ(sent.bytes, static_cast<long long>(bytes.size())) << text;
    EXPECT_GT(sent.rate, 0);
    EXPECT_GT(sent.seconds, 0.0);
  }
  EXPECT_EQ(text.find("Not sent"), std::string::npos) << text;
  EXPECT_EQ(text.find("skipped"), std::string::npos) << text;
}

TEST_P(ResultsTest, AMissingFileIsNamedAndTheRestOfTheBatchGoes) {
  const std::string first = AllBytes(20000), last = "last\r\n";
  const fs::path gone = scratch.path() / "send/GONE.ZIP";
  const fs::path directory = scratch.path() / "send/A DIR";
  fs::create_directories(directory);
  BatchRun run(scratch,
               {scratch.Write("send/FIRST.BIN", first), gone, directory,
                scratch.Write("send/LAST.TXT", last)},
               Options(), 0);
  EXPECT_EQ(WaitChild(run.adapter, 30s), 75);
  EXPECT_EQ(WaitChild(run.receiver, 30s), 0);
  run.relay->HangUp();
  const std::string text = run.log->Text();
  EXPECT_NE(text.find("Missing GONE.ZIP: No such file or directory\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Missing A DIR: not a regular file\n"), std::string::npos) << text;
  EXPECT_EQ(SentOf(text, "FIRST.BIN").bytes, 20000) << text;
  EXPECT_EQ(SentOf(text, "LAST.TXT").bytes, 6) << text;
  EXPECT_TRUE(ReadFile(scratch.path() / "recv/FIRST.BIN") == first);
  EXPECT_EQ(ReadFile(scratch.path() / "recv/LAST.TXT"), last);
  EXPECT_FALSE(fs::exists(scratch.path() / "recv/GONE.ZIP"));
}

// rz -p skips a file it already has before any of its data: not sent. With
// -e, sz also takes the skip of its second offer of that file for the next
// file, which rz then never gets: its line says so.
TEST_P(ResultsTest, AFileTheReceiverSkipsIsNotSent) {
  scratch.Write("recv/GAME.ZIP", "the caller's own copy");
  BatchRun run(
      scratch,
      {scratch.Write("send/GAME.ZIP", AllBytes(20000)), scratch.Write("send/NEWS.TXT", "news\r\n")},
      Options(), 0, {"-p"});
  // rz gives up on the -e batch and leaves: sz is stopped with it (143).
  const int status = WaitChild(run.adapter, 30s);
  EXPECT_TRUE(status == 75 || (!Options().empty() && status == 143)) << status;
  WaitChild(run.receiver, 30s);
  run.relay->HangUp();
  const std::string text = run.log->Text();
  EXPECT_NE(text.find("Not sent GAME.ZIP: 0 of 20000 bytes, skipped by the receiver\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(ReadFile(scratch.path() / "recv/GAME.ZIP"), "the caller's own copy");
  const bool arrived = ReadFile(scratch.path() / "recv/NEWS.TXT") == "news\r\n";
  EXPECT_EQ(SentOf(text, "NEWS.TXT").bytes, arrived ? 6 : -1) << text;
  EXPECT_EQ(text.find("Not sent NEWS.TXT"),
            arrived ? std::string::npos : text.find("Not sent NEWS.TXT"))
      << text;
  if (Options().empty()) {
    EXPECT_TRUE(arrived) << "rz -p without -e gets the next file";
  }
}

// The caller drops in the middle of the second of three files: the first
// keeps its Sent, the second tells the bytes that went, verdax-sz ends soon.
TEST_P(ResultsTest, AHangUpInTheSecondFileKeepsTheFirst) {
  const std::string first = AllBytes(100000);
  BatchRun run(
      scratch,
      {scratch.Write("send/FIRST.BIN", first), scratch.Write("send/SECOND.BIN", AllBytes(300000)),
       scratch.Write("send/THIRD.TXT", "third\r\n")},
      Options(), 200000);
  ASSERT_TRUE(run.log->WaitFor("Sending SECOND.BIN: ", 20s)) << run.log->Text();
  kill(run.receiver, SIGKILL);
  run.relay->HangUp();
  const auto cut = Clock::now();
  const int status = WaitChild(run.adapter, 20s);
  EXPECT_LT(Clock::now() - cut, 5s) << "verdax-sz went on after the hang-up";
  EXPECT_GT(status, 0);
  WaitChild(run.receiver, 5s);
  const std::string text = run.log->Text();
  EXPECT_EQ(SentOf(text, "FIRST.BIN").bytes, 100000) << text;
  EXPECT_TRUE(ReadFile(scratch.path() / "recv/FIRST.BIN") == first);
  const NotSent second = NotSentOf(text, "SECOND.BIN");
  EXPECT_EQ(second.size, 300000) << text;
  EXPECT_EQ(second.reason.rfind("the caller's line ", 0), 0u) << text;
  EXPECT_GT(second.sent, 0);
  EXPECT_LE(second.sent, run.relay->Relayed() + kInFlight);
  EXPECT_NE(text.find("Not sent THIRD.TXT: 0 of 7 bytes, not offered before the transfer ended\n"),
            std::string::npos)
      << text;
}

// A receiver read slowly: an update at least once a second while the bytes
// move, none above what verdax-sz has written, and the file's rate and
// seconds those of the whole file.
TEST_P(ResultsTest, ProgressFollowsASlowReceiver) {
  const std::string bytes = AllBytes(300000);
  constexpr long kRate = 100000;
  BatchRun run(scratch, {scratch.Write("send/SLOW.BIN", bytes)}, Options(), kRate);
  EXPECT_EQ(WaitChild(run.adapter, 30s), 0);
  EXPECT_EQ(WaitChild(run.receiver, 30s), 0);
  run.relay->HangUp();
  const std::vector<ErrorLog::Line> lines = run.log->All();
  std::vector<ErrorLog::Line> matched;
  const std::vector<Progress> progress = ProgressOf(lines, "SLOW.BIN", &matched);
  ASSERT_GE(progress.size(), 2u);
  for (size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].size, 300000);
    EXPECT_LE(progress[i].sent, matched[i].relayed + kInFlight) << "update " << i;
    if (i > 0) {
      EXPECT_LE(matched[i].at - matched[i - 1].at, 1250ms) << "update " << i;
      EXPECT_GE(matched[i].at - matched[i - 1].at, 200ms) << "update " << i;
    }
  }
  std::string text;
  for (const auto& line : lines) text += line.text;
  const Sent sent = SentOf(text, "SLOW.BIN");
  EXPECT_EQ(sent.bytes, 300000) << text;
  // sz -e sends a quarter more bytes for the same data.
  const double nominal = 300000.0 / kRate;
  EXPECT_GT(sent.seconds, nominal * 0.6) << text;
  EXPECT_LT(sent.seconds, nominal * 3) << text;
  EXPECT_GT(sent.rate, kRate / 3) << text;
  EXPECT_LT(sent.rate, kRate * 3 / 2) << text;
  EXPECT_TRUE(ReadFile(scratch.path() / "recv/SLOW.BIN") == bytes);
}

// SIGHUP or SIGTERM to verdax-sz in the middle of a file, the caller still
// there: sz ends at once and the file is not sent, with the bytes that went.
TEST_P(ResultsTest, AStopSignalEndsTheTransfer) {
  for (const int number : {SIGHUP, SIGTERM}) {
    Scratch own;
    BatchRun run(own, {own.Write("send/BIG.BIN", AllBytes(300000))}, Options(), 100000);
    ASSERT_TRUE(run.log->WaitFor("Sending BIG.BIN: ", 20s)) << run.log->Text();
    kill(run.adapter, number);
    const auto sent = Clock::now();
    EXPECT_GT(WaitChild(run.adapter, 20s), 0);
    EXPECT_LT(Clock::now() - sent, 3s) << "signal " << number;
    const std::string text = run.log->Text();
    const NotSent stopped = NotSentOf(text, "BIG.BIN");
    EXPECT_EQ(stopped.size, 300000) << text;
    EXPECT_EQ(stopped.reason.rfind("verdax-sz ", 0), 0u) << text;
    EXPECT_NE(stopped.reason.find(number == SIGHUP ? "SIGHUP" : "SIGTERM"), std::string::npos)
        << text;
    EXPECT_GT(stopped.sent, 0);
    EXPECT_LE(stopped.sent, run.relay->Relayed() + kInFlight);
    run.relay->HangUp();
    WaitChild(run.receiver, 10s);
  }
}

INSTANTIATE_TEST_SUITE_P(SzOptions, ResultsTest, ::testing::Values("", "-e"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).empty() ? "Plain" : "Escaped";
                         });

}  // namespace

namespace {

// On a pty (a stdio door) sz's flush at the end of the batch used to discard
// its last bytes, and rz waited for them: now rz ends as soon as verdax-sz does.
TEST(PtyResultsTest, OnAPtyTheReceiverEndsAtOnce) {
  ASSERT_TRUE(fs::exists(kAdapter) && fs::exists("/usr/bin/rz")) << "verdax-sz or rz missing";
  Scratch scratch;
  const std::string bytes = AllBytes(300000);
  const fs::path list = scratch.Write("tosend.lst", scratch.Write("send/GAME.ZIP", bytes).string());
  fs::create_directories(scratch.path() / "recv");
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  int receiverLine[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, receiverLine), 0);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t adapter = Spawn({kAdapter, "port", "1", "sz", "@" + list.string()}, slave,
                              scratch.path(), "/usr/bin:/bin", devNull);
  pollfd offer{master, POLLIN, 0};
  poll(&offer, 1, 10000);
  const pid_t receiver = Spawn({"/usr/bin/rz", "-b"}, receiverLine[0], scratch.path() / "recv",
                               "/usr/bin:/bin", devNull);
  close(receiverLine[0]);
  close(devNull);
  Relay relay(master, receiverLine[1], 0);
  EXPECT_EQ(WaitChild(adapter, 30s), 0);
  const auto done = Clock::now();
  EXPECT_EQ(WaitChild(receiver, 10s), 0);
  EXPECT_LT(Clock::now() - done, 500ms) << "rz waited for bytes the flush threw away";
  relay.HangUp();
  close(slave);  // the door's own end of the caller's line, kept open throughout
  EXPECT_TRUE(ReadFile(scratch.path() / "recv/GAME.ZIP") == bytes);
}

}  // namespace
