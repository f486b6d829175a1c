// The host caller links in-process: port settings, the telnet decoder, a pty
// as a device link, fd: on a socketpair, and the program runner's statuses.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "loopback_tcp.h"
#include "platform/host_factories.h"
#include "platform/link/host_link.h"
#include "platform/link_settings.h"
#include "memory_host.h"
#include "platform/link/telnet_codec.h"
#include "test_support.h"

namespace verdax {
namespace {

using namespace std::string_literals;

// --- port settings ---

// No port defaults to a device: an unset COM port, and a standard address
// whose COM port is unset, have no setting.
TEST(LinkSettings, PortsPickTheirVariableAndNoDevice) {
  MapEnvironment environment;
  environment.values["VERDAX_COM2"] = "stdio";
  environment.values["VERDAX_PORT_2E0"] = "fd:5";
  struct Case {
    int16_t portSpec;
    std::optional<std::string> setting;
  } cases[] = {
      {0, std::nullopt},          {1, std::nullopt}, {2, "stdio"},        {4, std::nullopt},
      {0x2F8, "stdio"},           {0x2E8, std::nullopt}, {0x2E0, "fd:5"}, {0x300, std::nullopt},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(LinkSettingFor(each.portSpec, environment), each.setting) << each.portSpec;
  }
  EXPECT_EQ(LinkSettingName(744), "VERDAX_PORT_2E8");
}

TEST(LinkSettings, SettingTextsRead) {
  const auto device = ParseLinkSetting("/dev/pts/3");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->kind, LinkKind::kDevice);
  const auto fd = ParseLinkSetting("telnet:fd:7");
  ASSERT_TRUE(fd);
  EXPECT_TRUE(fd->telnet);
  EXPECT_EQ(fd->fd, 7);
  const auto listen = ParseLinkSetting("telnet:listen:2323");
  ASSERT_TRUE(listen);
  EXPECT_EQ(listen->host, "127.0.0.1");
  EXPECT_EQ(listen->port, "2323");
  const auto connect = ParseLinkSetting("connect:[::1]:4000");
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->host, "::1");
  for (const char* bad : {"", "ttyS0", "fd:", "fd:x", "connect:4000", "listen:2323",
                          "telnet:listen:99999", "tcp:1"}) {
    EXPECT_FALSE(ParseLinkSetting(bad)) << bad;
  }
}

// --- telnet decoding ---

TEST(TelnetCodec, OffersEchoSgaAndBinary) {
  TelnetCodec codec;
  EXPECT_EQ(codec.Start(), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00"s);
  // The peer's agreement needs no further answer.
  EXPECT_EQ(codec.Decode("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00"s), "");
  EXPECT_EQ(codec.TakeReplies(), "");
  EXPECT_TRUE(codec.PeerSendsBinary());
  EXPECT_EQ(codec.Encode("a\xFF" "b"), "a\xFF\xFF" "b");
}

TEST(TelnetCodec, DecodesDataFromTheStream) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // as they arrive
    std::string data;
  } cases[] = {
      {"IAC IAC", {"a\xFF\xFF" "b"}, "a\xFF" "b"},
      {"IAC IAC split", {"a\xFF", "\xFF" "b"}, "a\xFF" "b"},
      {"negotiation removed", {"x\xFF\xFB\x18y\xFF\xFD\x1Fz"}, "xyz"},
      {"command removed", {"1\xFF\xF1" "2"}, "12"},
      {"subnegotiation removed", {"q\xFF\xFA\x18"s, "\x00VT100\xFF"s, "\xF0r"s}, "qr"},
      {"CR NUL", {"A\r\0B"s}, "A\rB"},
      {"CR LF", {"A\r\nB"}, "A\rB"},
      {"CR then LF later", {"A\r", "\nB"}, "A\rB"},
      {"CR CR LF", {"\r\r\n"}, "\r\r"},
      {"LF alone stays", {"\n"}, "\n"},
      {"NUL alone stays", {"\0"s}, "\0"s},
  };
  for (const Case& each : cases) {
    TelnetCodec codec;
    std::string data;
    for (const std::string& piece : each.pieces) data += codec.Decode(piece);
    EXPECT_EQ(data, each.data) << each.name;
  }
}

TEST(TelnetCodec, RefusesWhatItDoesNotOfferAndStopsFoldingForBinaryWhenAsked) {
  TelnetCodec codec;
  (void)codec.Start();
  EXPECT_EQ(codec.Decode("\xFF\xFD\x18"), "");  // DO TTYPE
  EXPECT_EQ(codec.TakeReplies(), "\xFF\xFC\x18");  // WONT TTYPE
  codec.SetFolding(false);
  EXPECT_EQ(codec.Decode("\r\n\r\0"s), "\r\n\r\0"s);
}

// --- host links ---

class HostLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
  void Open(const std::string& setting, int16_t handshake = 3) {
    environment.values["VERDAX_COM1"] = setting;
    int16_t irq = 0;
    link.OpenPort(1, irq, 8, 0, 0, handshake, 0);
  }
  // Opens the link on a new pty's slave; the master (the caller's side), or -1.
  int OpenOnPty() {
    int master = -1, slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return -1;
    close(slave);
    Open(name);
    return master;
  }
  // Everything the link has for the door now.
  std::string Drain() {
    std::string bytes;
    link.Service();
    while (link.DataWaiting()) bytes += static_cast<char>(link.ReadByte());
    return bytes;
  }
  static std::string ReadPeer(int fd, size_t want) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < want) {
      const ssize_t got = read(fd, buffer, std::min(sizeof buffer, want - bytes.size()));
      if (got <= 0) break;
      bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
  }
  // A peer that takes no output for this long is gone (60 s on a board).
  static constexpr int64_t kStalledMs = 1500;
  MapEnvironment environment;
  HostLink link{environment, kStalledMs};
};

TEST_F(HostLinkTest, PtySlaveIsARawDeviceLinkWhoseCarrierIsTheMaster) {
  const int master = OpenOnPty();
  ASSERT_GE(master, 0);
  ASSERT_TRUE(link.IsOpen());
  EXPECT_EQ(link.CarrierLost(), 0);
  link.SendText("hi\n\r\xFF");
  EXPECT_EQ(ReadPeer(master, 5), "hi\n\r\xFF");  // raw: no CR added
  // XON and XOFF are the kernel's; a ^C is a plain byte.
  ASSERT_EQ(write(master, "a\x11\x03\x13" "b", 5), 5);
  EXPECT_EQ(Drain(), "a\x03" "b");
  close(master);
  link.Slept();  // the door's wait, before it looks again
  EXPECT_EQ(link.CarrierLost(), -1);
  EXPECT_EQ(link.DataWaiting(), 0);
  link.SendText("gone");  // returns at once
  link.ClosePort();
  EXPECT_FALSE(link.IsOpen());
}

// On a terminal line the kernel does XON/XOFF and a hang-up fails the write
// itself, so a send reads nothing: a key typed meanwhile stays in the line
// for the door's next look. On other links a send takes the input first
// (the caller's XOFF, the peer's end).
TEST_F(HostLinkTest, SendReadsTheLineOnlyWhereFlowControlIsTheDoors) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const struct {
    std::string setting;
    int peer;
    const char* takenBySend;
  } cases[] = {{name, master, ""}, {"fd:" + std::to_string(pair[0]), pair[1], "k"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    Open(c.setting);
    ASSERT_TRUE(link.IsOpen());
    ASSERT_EQ(write(c.peer, "k", 1), 1);
    pollfd arrived{link.InputDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 5000), 1);
    link.SendText("x");
    EXPECT_EQ(ReadPeer(c.peer, 1), "x");
    EXPECT_EQ(link.Stream()->TakeReceived(), c.takenBySend);
    link.ClosePort();
  }
  close(master);
  close(pair[1]);
}

TEST_F(HostLinkTest, DescriptorLinkCarriesBytesBothWaysAndConsumesXonXoff) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Open("fd:" + std::to_string(pair[0]));
  ASSERT_TRUE(link.IsOpen());
  ASSERT_EQ(write(pair[1], "1\x11" "2\x13" "3", 5), 5);
  EXPECT_EQ(Drain(), "123");
  // After the XOFF the door's output waits; the XON lets it go.
  ASSERT_EQ(write(pair[1], "\x11", 1), 1);
  link.SendText("out");
  EXPECT_EQ(ReadPeer(pair[1], 3), "out");
  close(pair[1]);
  link.Slept();
  EXPECT_EQ(link.CarrierLost(), -1);
}

TEST_F(HostLinkTest, FloodedLinkHandsOverEveryByteInOrder) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Open("fd:" + std::to_string(pair[0]), 0);
  fcntl(pair[1], F_SETFL, O_NONBLOCK);
  std::string sent, got;
  for (int round = 0; round < 64 && got.size() < 300'000; ++round) {
    std::string chunk;
    for (int i = 0; i < 8192; ++i) chunk += static_cast<char>((sent.size() + i) % 251);
    const ssize_t put = write(pair[1], chunk.data(), chunk.size());
    if (put > 0) sent.append(chunk, 0, static_cast<size_t>(put));
    link.Service();
    link.Service();  // a second look takes nothing beyond the limit
    got += Drain();
  }
  got += Drain();
  EXPECT_GT(sent.size(), StreamLink::kReceiveLimit);
  EXPECT_EQ(got, sent);
}

TEST_F(HostLinkTest, XonBehindAFullReceiveBufferIsStillSeen) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  fcntl(pair[1], F_SETFL, O_NONBLOCK);
  Open("fd:" + std::to_string(pair[0]), 1);
  // XOFF, more typed ahead than the door keeps, then the XON.
  std::string typed;
  for (size_t i = 0; i < StreamLink::kReceiveLimit + 6000; ++i) typed += static_cast<char>('a' + i % 26);
  const std::string input = "\x13" + typed + "\x11";
  ASSERT_EQ(write(pair[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  link.SendText("out");
  EXPECT_EQ(link.CarrierLost(), 0);
  EXPECT_EQ(ReadPeer(pair[1], 3), "out");
  // The door keeps what was typed first; what did not fit is dropped.
  const std::string kept = Drain();
  EXPECT_EQ(kept.size(), StreamLink::kReceiveLimit);
  EXPECT_TRUE(kept == typed.substr(0, kept.size()));
}

// A telnet peer that asks without end and never reads: the door stops taking
// its questions once the answers wait, and a wait finds it gone.
TEST_F(HostLinkTest, NegotiationFloodFromAPeerThatNeverReadsIsBoundedAndEndsInAWait) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int small = 4096;
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  fcntl(pair[1], F_SETFL, O_NONBLOCK);
  Open("telnet:fd:" + std::to_string(pair[0]));
  std::string flood;
  for (int i = 0; i < 1024; ++i) flood += "\xFF\xFD\x05";  // IAC DO STATUS
  constexpr size_t kFloodLimit = 8 << 20;
  size_t sent = 0;
  for (int idle = 0; sent < kFloodLimit && idle < 20;) {
    const ssize_t put = write(pair[1], flood.data(), flood.size());
    if (put > 0) {
      sent += static_cast<size_t>(put);
      idle = 0;
    } else {
      ++idle;
      poll(nullptr, 0, 5);
    }
    link.Service();
  }
  // What the door took in is bounded by its answer queue and the socket buffers.
  EXPECT_LT(sent, size_t{2} << 20);
  MemoryConsole console;
  auto clock = MakeHostClock(link, console);
  clock->WaitFor(kWaitLink, 20 * kStalledMs);  // the guard: no data ever comes
  EXPECT_EQ(link.CarrierLost(), -1);
}

TEST_F(HostLinkTest, TelnetOnADescriptorDoublesIacAndDecodesInput) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Open("telnet:fd:" + std::to_string(pair[0]));
  EXPECT_EQ(ReadPeer(pair[1], 12), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00"s);
  ASSERT_EQ(write(pair[1], "\xFF\xFD\x01\xFF\xFF" "5\r\0"s.data(), 8), 8);
  EXPECT_EQ(Drain(), "\xFF" "5\r");
  link.SendText("\xFF");
  EXPECT_EQ(ReadPeer(pair[1], 2), "\xFF\xFF");
}

TEST_F(HostLinkTest, PortsThatCannotOpenStayClosedAndSayWhy) {
  int busyPort = 0;
  const int listener = verdax::testing::ListenOnLoopback(busyPort);
  ASSERT_GE(listener, 0);
  const std::string busy = "telnet:listen:127.0.0.1:" + std::to_string(busyPort);
  const std::pair<std::string, std::string> cases[] = {
      {"/nonexistent/tty", "No such file or directory"},
      {"fd:999", "Bad file descriptor"},
      {"nonsense", "not a link setting"},
      {"connect:127.0.0.1:1", "Connection refused"},
      {busy, "Address already in use"},
  };
  for (const auto& [setting, reason] : cases) {
    Open(setting);
    EXPECT_FALSE(link.IsOpen()) << setting;
    EXPECT_EQ(link.OpenProblemKind(), PortProblem::kNotOpened);
    EXPECT_EQ(link.OpenProblem(), "Link VERDAX_COM1=" + setting + " not opened: " + reason);
    EXPECT_EQ(link.CarrierLost(), 0);
    EXPECT_EQ(link.DataWaiting(), 0);
    link.SendText("x");
  }
  close(listener);
  int16_t irq = 0;
  link.OpenPort(0x300, irq, 8, 0, 0, 3, 0);
  EXPECT_EQ(link.OpenProblem(), "Link VERDAX_PORT_300 not opened: not set");
  EXPECT_EQ(link.OpenProblemKind(), PortProblem::kNotSet);
  // An unset COM port opens no device: there is no default.
  environment.values.erase("VERDAX_COM1");
  link.OpenPort(1, irq, 8, 0, 0, 3, 0);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.OpenProblem(), "Link VERDAX_COM1 not opened: not set");
  EXPECT_EQ(link.OpenProblemKind(), PortProblem::kNotSet);
  link.OpenPort(0, irq, 8, 0, 0, 3, 0);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.OpenProblem(), "");
  EXPECT_EQ(link.OpenProblemKind(), PortProblem::kNone);
}

// What a drop file's handle is: only a connected socket or a terminal can be
// a caller's line.
TEST_F(HostLinkTest, InheritedHandlesAreToldApart) {
  int pair[2], pipeEnds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  const int listener = verdax::testing::ListenOnLoopback(port);
  const int tcp = verdax::testing::ConnectTcp(port);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string filePath = ::testing::TempDir() + "/handle-file";
  std::ofstream(filePath) << "x";
  const int file = open(filePath.c_str(), O_RDONLY);
  const int closed = dup(file);
  close(closed);
  const std::pair<int, HandleKind> cases[] = {
      {pair[0], HandleKind::kConnectedSocket}, {tcp, HandleKind::kConnectedSocket},
      {unconnected, HandleKind::kUnconnectedSocket}, {listener, HandleKind::kUnconnectedSocket},
      {slave, HandleKind::kTerminal},          {file, HandleKind::kFile},
      {pipeEnds[0], HandleKind::kOther},       {closed, HandleKind::kNotOpen},
      {-1, HandleKind::kNotOpen},
  };
  for (const auto& [fd, kind] : cases) EXPECT_EQ(link.InheritedHandle(fd), kind) << fd;
  for (const int fd : {pair[0], pair[1], pipeEnds[0], pipeEnds[1], unconnected, listener, tcp,
                       master, slave, file}) {
    close(fd);
  }
  std::remove(filePath.c_str());
}

TEST_F(HostLinkTest, HangUpSignalDropsTheCarrierAndWakesTheWait) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) _exit(3);
        Open("fd:" + std::to_string(pair[0]));
        MemoryConsole console;
        auto clock = MakeHostClock(link, console);
        if (link.CarrierLost() != 0) _exit(4);
        raise(SIGHUP);
        clock->WaitFor(kWaitLink | kWaitKeyboard, -1);  // would sleep forever otherwise
        if (!HangUpSignalled() || link.CarrierLost() != -1 || link.DataWaiting() != 0) _exit(5);
        // A caller who is gone needs no pause: every wait returns at once
        // (a minute's pause would outlive the test), and says why.
        clock->WaitFor(kWaitKeyboard, 60'000);
        clock->WaitFor(kWaitNothing, 60'000);
        _exit(clock->CarrierGone() ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(HostLinkTest, WaitReturnsForWaitingDataAndAfterItsTimeOut) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Open("telnet:fd:" + std::to_string(pair[0]));
  MemoryConsole console;
  auto clock = MakeHostClock(link, console);
  // Negotiation alone is no data: the wait runs to its time-out.
  ASSERT_EQ(write(pair[1], "\xFF\xFD\x01", 3), 3);
  const int64_t start = clock->MonotonicMs();
  clock->WaitFor(kWaitLink, 50);
  EXPECT_GE(clock->MonotonicMs() - start, 50);
  EXPECT_EQ(link.DataWaiting(), 0);
  ASSERT_EQ(write(pair[1], "k", 1), 1);
  clock->WaitFor(kWaitLink, -1);
  EXPECT_NE(link.DataWaiting(), 0);
  EXPECT_EQ(console.presentCount, 2);
}

// The read calls this process has made so far.
long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long value = 0;
  while (io >> name >> value) {
    if (name == "syscr:") return value;
  }
  return -1;
}

// Answering a key reads the line once: the looks that follow in the same
// burst of work (carrier checks, looks for a second key) trust that read.
// Whatever came in meanwhile is seen after the door's next sleep, a pause
// that does not watch the line included.
TEST_F(HostLinkTest, LooksBetweenTwoSleepsReadTheLineOnce) {
  const int master = OpenOnPty();
  ASSERT_GE(master, 0);
  MemoryConsole console;
  auto clock = MakeHostClock(link, console);
  ASSERT_EQ(write(master, "5", 1), 1);
  clock->WaitFor(kWaitLink, 5000);
  ASSERT_EQ(link.ReadByte(), '5');
  long before = ReadCalls();
  const long ownReads = ReadCalls() - before;  // reading /proc/self/io is a read too
  before = ReadCalls();
  for (int look = 0; look < 5; ++look) {
    EXPECT_EQ(link.CarrierLost(), 0);
    EXPECT_EQ(link.DataWaiting(), 0);
  }
  EXPECT_EQ(ReadCalls() - before, ownReads) << "the read that took the key found the line empty";

  ASSERT_EQ(write(master, "6", 1), 1);
  clock->WaitFor(kWaitNothing, 1);  // a pacing pause
  EXPECT_NE(link.DataWaiting(), 0);
  EXPECT_EQ(link.ReadByte(), '6');
  close(master);
  clock->WaitFor(kWaitNothing, 1);
  EXPECT_EQ(link.CarrierLost(), -1);
}

// The discard at a screen's start reads the line afresh: keys that came
// after a look found it empty, with no sleep since, go too (on a pty and on
// a socket), and a key typed after the discard is kept.
TEST_F(HostLinkTest, FlushInputDiscardsKeysThatCameAfterAnEmptyLook) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int master = OpenOnPty();
  ASSERT_GE(master, 0);
  link.ClosePort();
  for (const bool pty : {true, false}) {
    SCOPED_TRACE(pty ? "pty" : "socket");
    int peer = pair[1];
    if (pty) {
      peer = OpenOnPty();
    } else {
      Open("fd:" + std::to_string(pair[0]));
    }
    ASSERT_TRUE(link.IsOpen());
    ASSERT_EQ(write(peer, "D\r", 2), 2);
    pollfd arrived{link.InputDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 5000), 1);
    EXPECT_EQ(Drain(), "D\r");  // the read that took the answer found the line empty
    ASSERT_EQ(write(peer, "\r", 1), 1);
    ASSERT_EQ(poll(&arrived, 1, 5000), 1);
    link.FlushInput();
    EXPECT_EQ(link.DataWaiting(), 0);
    ASSERT_EQ(write(peer, "\r", 1), 1);
    ASSERT_EQ(poll(&arrived, 1, 5000), 1);
    link.Slept();
    EXPECT_EQ(Drain(), "\r");
    link.ClosePort();
    if (pty) close(peer);
  }
  close(master);
  close(pair[1]);
}

// --- the program runner ---

class RunnerTest : public ::testing::Test {
 protected:
  int16_t Run(const std::string& path, const std::string& tail = "") {
    return runner->RunProgram(path, tail);
  }
  testing::FakeHost fake;
  HostLink link{fake.environment};
  std::unique_ptr<ProgramRunner> runner = MakeHostRunner(link, fake.console, *fake.files);
};

TEST_F(RunnerTest, StatusCodes) {
  const std::string dir = fake.dir.path().string();
  fake.dir.Write("plain.txt", "not a program");
  fake.dir.Write("killed.sh", "#!/bin/sh\nkill -9 $$\n");
  fake.dir.Write("seven.sh", "#!/bin/sh\nexit 7\n");
  chmod((dir + "/killed.sh").c_str(), 0755);
  chmod((dir + "/seven.sh").c_str(), 0755);
  struct Case {
    std::string path;
    int16_t status;
  } cases[] = {
      {"/bin/true", 0},           {"/bin/false", 1},        {dir + "/seven.sh", 7},
      {dir + "/killed.sh", 256 + 9}, {dir + "/missing", 2}, {dir + "/plain.txt", 5},
      {dir, 5},                   {"", 64},
  };
  for (const Case& each : cases) EXPECT_EQ(Run(each.path), each.status) << each.path;
  EXPECT_GE(fake.console.presentCount, 1);
}

TEST_F(RunnerTest, TailWordsReachTheChildAsPlainArguments) {
  const std::string dir = fake.dir.path().string();
  fake.dir.Write("RUN.BAT", "for a in \"$@\"; do echo \"[$a]\"; done > \"$(dirname \"$0\")/args\"\n");
  EXPECT_EQ(Run(dir + "/RUN.BAT", "  a;touch x   $(touch y) `id`\tz  "), 0);
  EXPECT_EQ(fake.dir.Read("args"), "[a;touch]\n[x]\n[$(touch]\n[y)]\n[`id`]\n[z]\n");
  EXPECT_FALSE(fake.dir.Exists("x"));
  EXPECT_FALSE(fake.dir.Exists("y"));
}

TEST_F(RunnerTest, ChildTalksOnTheLinkInBlockingModeAndTheFlagsComeBack) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  fake.environment.values["VERDAX_COM1"] = "fd:" + std::to_string(pair[0]);
  int16_t irq = 0;
  link.OpenPort(1, irq, 8, 0, 0, 3, 0);
  const int flags = fcntl(pair[0], F_GETFL);
  fake.dir.Write("TALK.BAT", "read line; echo \"<$line>\"\n");
  ASSERT_EQ(write(pair[1], "ping\n", 5), 5);
  EXPECT_EQ(Run(fake.dir.path().string() + "/TALK.BAT"), 0);
  char buffer[16] = {};
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(read(pair[1], buffer, sizeof buffer))), "<ping>\n");
  EXPECT_EQ(fcntl(pair[0], F_GETFL), flags);
}

TEST_F(RunnerTest, TelnetLinkIsPumpedThroughTheEncoding) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  fake.environment.values["VERDAX_COM1"] = "telnet:fd:" + std::to_string(pair[0]);
  int16_t irq = 0;
  link.OpenPort(1, irq, 8, 0, 0, 3, 0);
  char offer[12];
  ASSERT_EQ(read(pair[1], offer, sizeof offer), 12);
  // The caller sends IAC IAC and a line end; the child echoes one line back.
  ASSERT_EQ(write(pair[1], "\xFF\xFFq\n", 4), 4);
  EXPECT_EQ(Run("/usr/bin/head", "-c\t3"), 0);
  char buffer[16] = {};
  const ssize_t got = read(pair[1], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(got, 0))), "\xFF\xFFq\n");
}

}  // namespace
}  // namespace verdax
