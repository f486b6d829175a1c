// verdax-sz against the real lrzsz receiver: rz on the far end of a socket
// pair gets the listed files byte for byte; refused tails send nothing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "sz_adapter_support.h"

namespace {

using verdax::e2e::WaitChild;
using namespace verdax::e2e::sz;

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kAdapter)) << kAdapter << " not built (target verdax-sz)";
    ASSERT_TRUE(fs::exists("/usr/bin/rz") && fs::exists("/usr/bin/sz")) << "lrzsz not installed";
  }
  Scratch scratch;
};

TEST_F(AdapterTest, RzReceivesTheListedFilesByteForByte) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"GAME.ZIP", AllBytes(300000)},
      {"read me.txt", "line one\r\nline two\n"},
      {"-dash.bin", std::string("\x18\x18\x11\x13\xff", 5)},
  };
  std::string list;
  for (const auto& [name, bytes] : files) {
    list += scratch.Write("send/" + name, bytes).string();
    list += name == "read me.txt" ? "\n" : "\r\n\r\n";  // LF lines and blank lines too
  }
  fs::path listPath = scratch.Write("run/tosend.lst", list);
  fs::create_directories(scratch.path() / "recv");

  int link[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, link), 0);
  int devNull = open("/dev/null", O_WRONLY);
  pid_t sender = Spawn({kAdapter, "port", "2", "pB1024", "ha", "on", "sz", "@" + listPath.string()},
                       link[0], scratch.path(), "/usr/bin:/bin", devNull);
  pid_t receiver = Spawn({"/usr/bin/rz", "-b"}, link[1], scratch.path() / "recv", "/usr/bin:/bin",
                         devNull);
  close(link[0]);
  close(link[1]);
  close(devNull);

  EXPECT_EQ(WaitChild(sender, std::chrono::seconds(30)), 0);
  EXPECT_EQ(WaitChild(receiver, std::chrono::seconds(30)), 0);
  for (const auto& [name, bytes] : files) {
    fs::path received = scratch.path() / "recv" / name;
    ASSERT_TRUE(fs::exists(received)) << name;
    EXPECT_TRUE(ReadFile(received) == bytes) << name << " differs";
  }
}

TEST_F(AdapterTest, CallerCancellingIsAFailure) {
  fs::path file = scratch.Write("GAME.ZIP", AllBytes(100000));
  fs::path listPath = scratch.Write("tosend.lst", file.string());
  int link[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, link), 0);
  int devNull = open("/dev/null", O_WRONLY);
  pid_t sender = Spawn({kAdapter, "port", "1", "sz", "@" + listPath.string()}, link[0],
                       scratch.path(), "/usr/bin:/bin", devNull);
  close(link[0]);
  close(devNull);
  // Once sz has offered the batch, the caller keeps answering with the ZMODEM
  // abort (CANs, then backspaces) until sz gives up.
  pollfd offer{link[1], POLLIN, 0};
  ASSERT_EQ(poll(&offer, 1, 10000), 1) << "sz offered nothing";
  fcntl(link[1], F_SETFL, O_NONBLOCK);
  std::atomic<bool> done{false};
  std::thread caller([fd = link[1], &done] {
    const std::string abort = std::string(10, '\x18') + std::string(10, '\b');
    char buffer[4096];
    for (int i = 0; i < 750 && !done; ++i) {
      if (i % 10 == 0 && write(fd, abort.data(), abort.size()) < 0) return;
      pollfd more{fd, POLLIN, 0};
      if (poll(&more, 1, 20) == 1 && read(fd, buffer, sizeof buffer) == 0) return;
    }
  });
  EXPECT_GT(WaitChild(sender, std::chrono::seconds(15)), 0);
  done = true;
  caller.join();
  close(link[1]);
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> tail;  // "LIST" stands for a list of one existing file
  const char* listContents;       // nullptr: no list file made
  const char* path;               // PATH for the adapter
  int exitCode;
  const char* message;
  const char* szOptions = nullptr;  // VERDAX_SZ_OPTIONS
};

// The case's name, so test listings show it instead of the object's bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase kRefusals[] = {
    {"UnknownWord", {"port", "2", "frob", "sz", "@LIST"}, "F", "/usr/bin", 64, "frob"},
    {"BadPortx", {"portx", "2F8", "sz", "@LIST"}, "F", "/usr/bin", 64, "portx"},
    {"NoSz", {"port", "2", "pB1024", "ha", "on"}, "F", "/usr/bin", 64, "sz"},
    {"NoList", {"port", "2", "sz"}, "F", "/usr/bin", 64, "@LIST"},
    {"ListWithoutAt", {"port", "2", "sz", "LIST"}, "F", "/usr/bin", 64, "@LIST"},
    {"UnreadableList", {"port", "2", "sz", "@LIST"}, nullptr, "/usr/bin", 66, "cannot read"},
    {"EmptyList", {"port", "2", "sz", "@LIST"}, "\r\n\r\n", "/usr/bin", 65, "no files"},
    {"NoSenderOnPath", {"portx", "2F8,3", "sz", "@LIST"}, "F", "EMPTY", 69, "lrzsz"},
    // A word that is no option would be sent as a file.
    {"SzOptionsWithAFileName", {"port", "2", "sz", "@LIST"}, "F", "/usr/bin", 64,
     "VERDAX_SZ_OPTIONS", "-e /etc/passwd"},
    {"SzOptionsEndingOptions", {"port", "2", "sz", "@LIST"}, "F", "/usr/bin", 64,
     "VERDAX_SZ_OPTIONS", "--"},
    // Only options that take no value and send nothing else are passed on.
    {"SzOptionsRunningACommand", {"port", "2", "sz", "@LIST"}, "F", "/usr/bin", 64,
     "VERDAX_SZ_OPTIONS: \"-c\"", "-e -c"},
    {"SzOptionsRunningACommandAtOnce", {"port", "2", "sz", "@LIST"}, "F", "/usr/bin", 64,
     "\"--immediate-command=rm\"", "--immediate-command=rm"},
    {"SzOptionsWithAValue", {"port", "2", "sz", "@LIST"}, "F", "/usr/bin", 64, "\"-w1024\"",
     "-w1024"},
    {"SzOptionsFrameLength", {"port", "2", "sz", "@LIST"}, "F", "/usr/bin", 64, "\"-l\"", "-l"},
    {"SzOptionsHelp", {"port", "2", "sz", "@LIST"}, "F", "/usr/bin", 64, "\"--help\"", "--help"},
    {"SzOptionsTcp", {"port", "2", "sz", "@LIST"}, "F", "/usr/bin", 64, "\"--tcp-server\"",
     "--tcp-server"},
    {"SzOptionsRemovingTheFile", {"port", "2", "sz", "@LIST"}, "F", "/usr/bin", 64, "\"-u\"",
     "-u"},
    {"SzOptionsJoined", {"port", "2", "sz", "@LIST"}, "F", "/usr/bin", 64, "\"-eu\"", "-eu"},
};

class RefusalTest : public AdapterTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, ExitsNonZeroWithAMessageAndSendsNothing) {
  const RefusalCase& c = GetParam();
  fs::path file = scratch.Write("GAME.ZIP", "data");
  fs::path listPath = scratch.path() / "tosend.lst";
  if (c.listContents)
    scratch.Write("tosend.lst", c.listContents == std::string("F") ? file.string() : c.listContents);
  fs::create_directories(scratch.path() / "empty");
  std::string path = c.path == std::string("EMPTY") ? (scratch.path() / "empty").string() : c.path;

  std::vector<std::string> argv{kAdapter};
  for (const std::string& word : c.tail) {
    if (word == "@LIST") argv.push_back("@" + listPath.string());
    else if (word == "LIST") argv.push_back(listPath.string());
    else argv.push_back(word);
  }
  int link[2], errors[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, link), 0);
  ASSERT_EQ(pipe(errors), 0);
  std::map<std::string, std::string> extra;
  if (c.szOptions) extra["VERDAX_SZ_OPTIONS"] = c.szOptions;
  pid_t adapter = Spawn(argv, link[0], scratch.path(), path, errors[1], extra);
  close(link[0]);
  close(errors[1]);
  std::string message = Drain(errors[0]);
  close(errors[0]);
  EXPECT_EQ(WaitChild(adapter, std::chrono::seconds(10)), c.exitCode);
  EXPECT_NE(message.find("verdax-sz: "), std::string::npos) << message;
  EXPECT_NE(message.find(c.message), std::string::npos) << message;
  fcntl(link[1], F_SETFL, O_NONBLOCK);
  char byte;
  EXPECT_LE(read(link[1], &byte, 1), 0) << "bytes reached the caller";
  close(link[1]);
}

INSTANTIATE_TEST_SUITE_P(Tails, RefusalTest, ::testing::ValuesIn(kRefusals),
                         ::testing::PrintToStringParamName());

// Every port option the door can build from its settings is understood (the
// run then stops only for want of sz).
struct AcceptedCase {
  const char* name;
  std::vector<std::string> tail;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

const AcceptedCase kAccepted[] = {
    {"DigiFossil", {"portx", "DIGI,FOSSIL", "pB1024", "ha", "on", "sz", "@LIST"}},
    {"AddressFossil", {"portx", "2E8,FOSSIL", "pB1024", "ha", "on", "sz", "@LIST"}},
    {"AddressWithABlank", {"portx", "2E8", ",5", "pB1024", "ha", "on", "sz", "@LIST"}},
    {"SlowOptions", {"port", "2", "speed", "2400", "pB512", "ha", "on", "sz", "@LIST"}},
};

class AcceptedTailTest : public AdapterTest, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedTailTest, IsUnderstood) {
  fs::path file = scratch.Write("GAME.ZIP", "data");
  fs::path listPath = scratch.Write("tosend.lst", file.string());
  fs::create_directories(scratch.path() / "empty");
  std::vector<std::string> argv{kAdapter};
  for (const std::string& word : GetParam().tail)
    argv.push_back(word == "@LIST" ? "@" + listPath.string() : word);
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  int devNull = open("/dev/null", O_RDWR);
  pid_t adapter = Spawn(argv, devNull, scratch.path(), (scratch.path() / "empty").string(), errors[1]);
  close(devNull);
  close(errors[1]);
  std::string message = Drain(errors[0]);
  close(errors[0]);
  EXPECT_EQ(WaitChild(adapter, std::chrono::seconds(10)), 69) << message;
  EXPECT_NE(message.find("lrzsz"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Tails, AcceptedTailTest, ::testing::ValuesIn(kAccepted),
                         ::testing::PrintToStringParamName());

// rz -p skips a file it already has, and sz still ends with 0: the caller did
// not get that file, so the batch is a bad transfer.
TEST_F(AdapterTest, ReceiverSkippingAFileItHasIsABadTransfer) {
  fs::path game = scratch.Write("send/GAME.ZIP", AllBytes(20000));
  fs::path news = scratch.Write("send/NEWS.TXT", "news\r\n");
  scratch.Write("recv/GAME.ZIP", "the caller's own copy");
  fs::path listPath = scratch.Write("tosend.lst", game.string() + "\r\n" + news.string() + "\r\n");
  int link[2], errors[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, link), 0);
  ASSERT_EQ(pipe(errors), 0);
  int devNull = open("/dev/null", O_WRONLY);
  pid_t sender = Spawn({kAdapter, "port", "1", "pB1024", "ha", "on", "sz", "@" + listPath.string()},
                       link[0], scratch.path(), "/usr/bin:/bin", errors[1]);
  pid_t receiver = Spawn({"/usr/bin/rz", "-b", "-p"}, link[1], scratch.path() / "recv",
                         "/usr/bin:/bin", devNull);
  close(link[0]);
  close(link[1]);
  close(errors[1]);
  close(devNull);
  std::string message;
  std::thread drain([&] { message = Drain(errors[0]); });

  EXPECT_EQ(WaitChild(sender, std::chrono::seconds(30)), 75);
  EXPECT_EQ(WaitChild(receiver, std::chrono::seconds(30)), 0);
  drain.join();
  close(errors[0]);
  EXPECT_NE(message.find("not every file was sent whole"), std::string::npos) << message;
  EXPECT_NE(message.find(game.string()), std::string::npos) << message;
  EXPECT_EQ(message.find(news.string() + ";"), std::string::npos) << message;
  EXPECT_EQ(ReadFile(scratch.path() / "recv/GAME.ZIP"), "the caller's own copy");
  EXPECT_EQ(ReadFile(scratch.path() / "recv/NEWS.TXT"), "news\r\n");
}

// A local logon has no caller link: the batch is copied where the sysop can
// find it, and no sz is needed. A file that cannot be copied is a bad transfer.
TEST_F(AdapterTest, LocalLogonCopiesTheBatchIntoTheDownloadDirectory) {
  const std::string game = AllBytes(100000);
  fs::path gamePath = scratch.Write("board/FILES/GAME.ZIP", game);
  fs::path notes = scratch.Write("board/FILES/read me.txt", "notes\n");
  fs::path listPath = scratch.Write("run/tosend.lst", gamePath.string() + "\r\n" + notes.string());
  fs::create_directories(scratch.path() / "empty");
  const std::string noSz = (scratch.path() / "empty").string();
  auto run = [&](const std::map<std::string, std::string>& extra, std::string& message) {
    int errors[2];
    if (pipe(errors) != 0) return -1;
    int devNull = open("/dev/null", O_RDWR);
    pid_t adapter = Spawn({kAdapter, "port", "0", "pB1024", "ha", "on", "sz", "@" + listPath.string()},
                          devNull, scratch.path() / "board", noSz, errors[1], extra);
    close(devNull);
    close(errors[1]);
    message = Drain(errors[0]);
    close(errors[0]);
    return WaitChild(adapter, std::chrono::seconds(10));
  };

  std::string message;
  EXPECT_EQ(run({}, message), 0) << message;
  const fs::path downloads = scratch.path() / "board/downloads";
  EXPECT_TRUE(ReadFile(downloads / "GAME.ZIP") == game);
  EXPECT_EQ(ReadFile(downloads / "read me.txt"), "notes\n");
  EXPECT_NE(message.find(downloads.string()), std::string::npos) << message;
  // The same per-file lines as a transfer's.
  EXPECT_NE(message.find("Sending GAME.ZIP\nSent GAME.ZIP: 100000 bytes, "), std::string::npos)
      << message;
  EXPECT_NE(message.find("Sending read me.txt\nSent read me.txt: 6 bytes, "), std::string::npos)
      << message;

  // Two entries of one name from two directories: both kept, the second
  // under a name of its own that its line tells.
  const fs::path other = scratch.Write("board/OTHER/GAME.ZIP", "another game");
  scratch.Write("run/tosend.lst", gamePath.string() + "\r\n" + other.string());
  EXPECT_EQ(run({}, message), 0) << message;
  EXPECT_TRUE(ReadFile(downloads / "GAME.ZIP") == game);
  EXPECT_EQ(ReadFile(downloads / "GAME-2.ZIP"), "another game");
  EXPECT_NE(message.find(other.string() + " copied as GAME-2.ZIP"), std::string::npos) << message;

  scratch.Write("run/tosend.lst", gamePath.string() + "\r\n" + (scratch.path() / "GONE.ZIP").string());
  const fs::path elsewhere = scratch.path() / "sysop/downloads";
  EXPECT_EQ(run({{"VERDAX_LOCAL_DOWNLOADS", elsewhere.string()}}, message), 74) << message;
  EXPECT_NE(message.find("cannot copy " + (scratch.path() / "GONE.ZIP").string()), std::string::npos)
      << message;
  EXPECT_NE(message.find("Missing GONE.ZIP: No such file or directory\n"), std::string::npos)
      << message;
  EXPECT_TRUE(ReadFile(elsewhere / "GAME.ZIP") == game);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(elsewhere)) ++entries;
  EXPECT_EQ(entries, 1) << "a temporary copy was left behind";
}

TEST_F(AdapterTest, HelpExplainsTheTail) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t adapter = Spawn({kAdapter, "--help"}, out[1], scratch.path(), "/usr/bin", out[1]);
  close(out[1]);
  std::string text = Drain(out[0]);
  close(out[0]);
  EXPECT_EQ(WaitChild(adapter, std::chrono::seconds(10)), 0);
  EXPECT_NE(text.find("usage: verdax-sz"), std::string::npos);
  EXPECT_NE(text.find("@LIST"), std::string::npos);
}

}  // namespace
