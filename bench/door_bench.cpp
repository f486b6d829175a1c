// The door's benchmarks on real ptys and sockets: idle cost and scaling,
// answer time, start-up CPU, and ZMODEM throughput through the door against
// sz run straight on the same kind of link. Each figure is printed as one
// Markdown table row: | figure | measured | goal | verdict |.
//
//   door_bench DOOR BIN_DIR BOARD TMP idle COUNT SECONDS
//   door_bench DOOR BIN_DIR BOARD TMP answer KEYS
//   door_bench DOOR BIN_DIR BOARD TMP startup RUNS
//   door_bench DOOR BIN_DIR BOARD TMP transfer FILE [WAY]  (FILE is catalogue entry 1;
//       WAY 0..3 runs only that way: straight pty, door pty, straight telnet, door telnet)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_door.h"
#include "loopback_tcp.h"
#include "telnet_end.h"

namespace verdax::bench {
namespace {

namespace fs = std::filesystem;

void Row(const std::string& figure, const std::string& measured, const std::string& goal,
         const char* verdict) {
  std::printf("| %s | %s | %s | %s |\n", figure.c_str(), measured.c_str(), goal.c_str(), verdict);
  std::fflush(stdout);
}

const char* Verdict(bool met) { return met ? "met" : "**missed**"; }

std::string Format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, a, b, c, d);
  return text;
}

template <typename T>
T Percentile(std::vector<T> values, double fraction) {
  std::sort(values.begin(), values.end());
  size_t at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// Waits until every door shows the selection prompt.
bool ReachPrompts(std::vector<std::unique_ptr<Door>>& doors, int timeoutMs) {
  std::vector<bool> there(doors.size(), false);
  const int64_t deadline = NowNs() + int64_t{timeoutMs} * 1'000'000;
  size_t left = doors.size();
  while (left > 0 && NowNs() < deadline) {
    std::vector<pollfd> fds;
    for (auto& door : doors) fds.push_back({door->caller(), POLLIN, 0});
    poll(fds.data(), fds.size(), 200);
    for (size_t i = 0; i < doors.size(); ++i) {
      if (there[i] || fds[i].revents == 0) continue;
      doors[i]->ReadAvailable();
      if (doors[i]->ReadUntil(kPrompt, 0)) {
        there[i] = true;
        doors[i]->ReleaseSlave();
        --left;
      }
    }
  }
  return left == 0;
}

int Idle(const DoorSetup& setup, int count, int seconds) {
  std::vector<std::unique_ptr<Door>> doors;
  for (int i = 0; i < count; ++i) doors.push_back(std::make_unique<Door>(setup));
  if (!ReachPrompts(doors, 60000 + 200 * count)) {
    std::fprintf(stderr, "idle: not every door reached the selection prompt\n");
    return 1;
  }
  poll(nullptr, 0, 500);  // the last screen bytes and the screen present settle
  std::vector<ProcessSample> before;
  for (auto& door : doors) before.push_back(SampleProcess(door->pid()));
  const int64_t start = NowNs();
  poll(nullptr, 0, seconds * 1000);
  const double wall = static_cast<double>(NowNs() - start) / 1e9;
  int64_t cpuNs = 0, wakeups = 0, pssKb = 0;
  std::vector<int64_t> rss;
  for (size_t i = 0; i < doors.size(); ++i) {
    ProcessSample after = SampleProcess(doors[i]->pid());
    if (!after.ok || !before[i].ok) {
      std::fprintf(stderr, "idle: door %zu is gone\n", i);
      return 1;
    }
    cpuNs += after.cpuNs - before[i].cpuNs;
    wakeups += after.wakeups - before[i].wakeups;
    pssKb += after.pssKb;
    rss.push_back(after.rssKb);
  }
  const double corePercent = static_cast<double>(cpuNs) / 1e9 / wall * 100;
  const double rssMb = static_cast<double>(*std::max_element(rss.begin(), rss.end())) / 1024;
  const double pssMb = static_cast<double>(pssKb) / 1024 / count;
  const std::string what = std::to_string(count) + (count == 1 ? " door" : " doors");
  if (count == 1 || count == 200) {
    const double goal = count == 1 ? 0.1 : 1.0;
    Row("1 Idle CPU, " + what + " at the prompt, " + std::to_string(seconds) + " s",
        Format("%.4f %% of a core (%.2f ms CPU, %.0f wake-ups)", corePercent,
               static_cast<double>(cpuNs) / 1e6, static_cast<double>(wakeups)),
        Format("< %.1f %% of a core", goal), Verdict(corePercent < goal));
    Row("1 Idle RSS, " + what + " (largest)", Format("%.2f MB (PSS %.2f MB)", rssMb, pssMb),
        "< 4 MB each", Verdict(rssMb < 4));
  }
  Row("6 Scaling, " + what,
      Format("CPU %.5f %% of a core per door; RSS %.2f MB, PSS %.2f MB per door",
             corePercent / count, rssMb, pssMb),
      "flat per door", "see the 1 to 200 row");
  for (auto& door : doors) door->HangUp(5000);
  return 0;
}

int Answer(const DoorSetup& setup, int keys) {
  Door door(setup);
  if (!door.ReadUntil(kPrompt, 60000)) {
    std::fprintf(stderr, "answer: no selection prompt\n");
    return 1;
  }
  door.ReleaseSlave();
  poll(nullptr, 0, 300);
  door.ReadAvailable();
  // A digit is echoed and Backspace takes it back ("\b \b"): the door stays at the prompt.
  std::vector<double> micros;
  const int warmUp = 200;
  for (int i = 0; i < keys + warmUp; ++i) {
    const bool digit = i % 2 == 0;
    const int64_t start = NowNs();
    if (!door.Write(digit ? "5" : "\b") || !door.ReadUntil(digit ? "5" : "\b \b", 2000)) {
      const std::string& got = door.received();
      std::string tail = got.substr(got.size() > 40 ? got.size() - 40 : 0);
      for (char& c : tail) if (static_cast<unsigned char>(c) < 32) c = '~';
      std::fprintf(stderr, "answer: no echo for key %d; the last bytes: %s\n", i, tail.c_str());
      return 1;
    }
    if (i >= warmUp) micros.push_back(static_cast<double>(NowNs() - start) / 1e3);
  }
  const double median = Percentile(micros, 0.5), p99 = Percentile(micros, 0.99);
  Row("2 Answer time, " + std::to_string(keys) + " keys, median", Format("%.0f us", median),
      "< 200 us", Verdict(median < 200));
  Row("2 Answer time, " + std::to_string(keys) + " keys, p99", Format("%.0f us", p99), "< 1000 us",
      Verdict(p99 < 1000));
  return 0;
}

int Startup(const DoorSetup& setup, int runs) {
  // The opening screen is what follows the RIP query; the query's answer
  // window between them is a sleep and costs no CPU.
  constexpr std::string_view kRipQuery = "\x1b[!\n\r";
  std::vector<double> millis;
  for (int run = 0; run < runs; ++run) {
    Door door(setup);
    if (!door.ReadUntil(kRipQuery, 20000)) {
      std::fprintf(stderr, "startup: no RIP query\n");
      return 1;
    }
    const size_t after = door.searchFrom();
    const int64_t deadline = NowNs() + 20'000'000'000;
    while (door.received().size() <= after && NowNs() < deadline) {
      pollfd fd{door.caller(), POLLIN, 0};
      poll(&fd, 1, 100);
      door.ReadAvailable();
    }
    ProcessSample sample = SampleProcess(door.pid());
    if (door.received().size() <= after || !sample.ok) {
      std::fprintf(stderr, "startup: no opening screen\n");
      return 1;
    }
    millis.push_back(static_cast<double>(sample.cpuNs) / 1e6);
  }
  const double median = Percentile(millis, 0.5);
  Row("3 Start-up CPU to the opening screen, median of " + std::to_string(runs),
      Format("%.2f ms (max %.2f ms)", median, *std::max_element(millis.begin(), millis.end())),
      "< 5 ms", Verdict(median < 5));
  return 0;
}

// Starts a program with fd as its standard input and output, in directory.
pid_t SpawnOn(int fd, const fs::path& directory, std::vector<std::string> argv) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    dup2(fd, 0);
    dup2(fd, 1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    for (int other = 3; other < 1024; ++other) close(other);
    if (chdir(directory.c_str()) != 0) _exit(120);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::ostringstream xs, ys;
  xs << x.rdbuf();
  ys << y.rdbuf();
  return x && y && xs.str() == ys.str();
}

// A run past this is cut off and counted as slow: lrzsz on a pty now and
// then falls into a mode near 0.5 MB/s, with or without the door.
constexpr int kRunLimitMs = 15000;

// Sends keys until the door answers with needle. A prompt's input begins by
// discarding what the caller sent before it, so keys sent the moment its
// text arrives may be dropped: a caller then types them again.
template <typename Caller>
bool TypeUntil(Caller& caller, std::string_view keys, std::string_view needle, int waitMs) {
  for (int tries = 0; tries < 10; ++tries) {
    caller.Send(keys);
    if (caller.ReadUntil(needle, waitMs)) return true;
  }
  return false;
}

// Marks entry 1, gives D and waits for the last question before the transfer.
template <typename Caller>
bool AskForEntryOne(Caller& caller) {
  return caller.ReadUntil(kPrompt, 60000) && TypeUntil(caller, "1\r", kPrompt, 1000) &&
         TypeUntil(caller, "D\r", "Hit Return to Begin Transfer.", 1000);
}

// Return, then what a terminal does: it starts rz when sz's first header
// (ZRQINIT) arrives. An rz started at once would talk to the door's prompt,
// which echoes text.
template <typename Caller>
bool BeginTransfer(Caller& caller) {
  return TypeUntil(caller, "\r", "**\x18" "B00", 2000);
}

struct PtyCaller {
  Door& door;
  bool ReadUntil(std::string_view needle, int ms) { return door.ReadUntil(needle, ms); }
  void Send(std::string_view bytes) { door.Write(bytes); }
};

double DoorOnPty(const DoorSetup& setup, const fs::path& receive) {
  Door door(setup);
  PtyCaller caller{door};
  if (!AskForEntryOne(caller)) return -1;
  const int64_t start = NowNs();
  if (!BeginTransfer(caller)) return -1;
  pid_t rz = SpawnOn(door.caller(), receive, {"rz", "-b"});
  const int status = WaitChild(rz, kRunLimitMs);
  if (status < 0) return 0;
  if (status != 0) return -1;
  return static_cast<double>(NowNs() - start) / 1e9;
}

double StraightOnPty(const fs::path& file, const fs::path& receive) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  // The same line the door makes of its pty: raw 8N1 with the board's
  // handshake (XON/XOFF and RTS/CTS), so only the door differs.
  termios modes{};
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  modes.c_iflag |= IXON | IXOFF;
  modes.c_cflag |= CRTSCTS | CLOCAL | CREAD;
  tcsetattr(slave, TCSANOW, &modes);
  const int64_t start = NowNs();
  pid_t sz = SpawnOn(slave, file.parent_path(), {"sz", "-b", "--", file.filename().string()});
  pid_t rz = SpawnOn(master, receive, {"rz", "-b"});
  const int rzStatus = WaitChild(rz, kRunLimitMs);
  const double seconds = static_cast<double>(NowNs() - start) / 1e9;
  const int szStatus = WaitChild(sz, 10000);
  close(master);
  close(slave);
  if (rzStatus < 0) return 0;
  return rzStatus == 0 && szStatus == 0 ? seconds : -1;
}

// A loopback listener on a free port; its port through port.
int Listen(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// rz behind the caller's telnet end; the seconds until rz has ended.
double ReceiveOverTelnet(TelnetEnd& caller, const fs::path& receive, int64_t start) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  pid_t rz = SpawnOn(pair[1], receive, {"rz", "-b"});
  close(pair[1]);
  const int status = caller.Relay(pair[0], rz, kRunLimitMs);
  close(pair[0]);
  if (status != 0) {
    WaitChild(rz, 1);
    std::fprintf(stderr, "transfer: rz over telnet ended with %d\n", status);
    return status == -1 ? 0 : -1;
  }
  return static_cast<double>(NowNs() - start) / 1e9;
}

struct TelnetCaller {
  TelnetEnd& end;
  bool ReadUntil(std::string_view needle, int ms) { return end.ReadUntil(needle, ms); }
  void Send(std::string_view bytes) { end.Send(bytes); }
};

double DoorOnTelnet(const DoorSetup& setup, const fs::path& receive) {
  const int port = testing::FreeTcpPort();
  Door door(setup, "telnet:listen:127.0.0.1:" + std::to_string(port));
  int fd = testing::ConnectTcp(port, 10000);
  if (fd < 0) return -1;
  double seconds = -1;
  {
    TelnetEnd end(fd, false);
    TelnetCaller caller{end};
    if (AskForEntryOne(caller)) {
      const int64_t start = NowNs();
      if (BeginTransfer(caller)) seconds = ReceiveOverTelnet(end, receive, start);
    }
  }
  close(fd);
  return seconds;
}

double StraightOnTelnet(const fs::path& file, const fs::path& receive) {
  int port = 0;
  int listener = Listen(port);
  if (listener < 0) return -1;
  pid_t server = fork();
  if (server == 0) {
    int fd = accept(listener, nullptr, nullptr);
    TelnetEnd end(fd, true);
    end.Pump(100);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) _exit(1);
    pid_t sz = SpawnOn(pair[1], file.parent_path(), {"sz", "-b", "--", file.filename().string()});
    close(pair[1]);
    _exit(end.Relay(pair[0], sz, kRunLimitMs + 5000) == 0 ? 0 : 1);
  }
  close(listener);
  const int64_t start = NowNs();
  int fd = testing::ConnectTcp(port, 10000);
  double seconds = -1;
  if (fd >= 0) {
    TelnetEnd end(fd, false);
    seconds = ReceiveOverTelnet(end, receive, start);
    close(fd);
  }
  const int serverStatus = WaitChild(server, kRunLimitMs + 10000);
  return seconds == 0 || serverStatus == 0 ? seconds : -1;
}

int Transfer(const DoorSetup& setup, const fs::path& file, int only) {
  const fs::path receive = fs::path(setup.tmpDir) / "receive";
  const double megabytes = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
  using Way = double (*)(const DoorSetup&, const fs::path&, const fs::path&);
  const Way ways[4] = {
      [](const DoorSetup&, const fs::path& f, const fs::path& r) { return StraightOnPty(f, r); },
      [](const DoorSetup& s, const fs::path&, const fs::path& r) { return DoorOnPty(s, r); },
      [](const DoorSetup&, const fs::path& f, const fs::path& r) { return StraightOnTelnet(f, r); },
      [](const DoorSetup& s, const fs::path&, const fs::path& r) { return DoorOnTelnet(s, r); }};
  const char* names[4] = {"sz straight on a pty", "the door on a pty", "sz straight over telnet",
                          "the door over telnet"};
  // Rounds of the four side by side; the best of each counts, and runs that
  // were cut off or failed are told.
  constexpr int kRounds = 3;
  double best[4] = {0, 0, 0, 0};
  int spoilt[4] = {0, 0, 0, 0};
  for (int round = 0; round < kRounds; ++round) {
    for (int way = 0; way < 4; ++way) {
      if (only >= 0 && way != only) continue;
      fs::remove_all(receive);
      fs::create_directories(receive);
      const double seconds = ways[way](setup, file, receive);
      const bool whole = seconds > 0 && SameFile(file, receive / file.filename());
      if (!whole) {
        ++spoilt[way];
        std::fprintf(stderr, "transfer: %s %s\n", names[way],
                     seconds == 0 ? "cut off after 15 s" : "failed or damaged the file");
        continue;
      }
      std::fprintf(stderr, "transfer: %s %.1f MB/s\n", names[way], megabytes / seconds);
      best[way] = best[way] == 0 ? seconds : std::min(best[way], seconds);
    }
  }
  fs::remove_all(receive);
  if (only >= 0) return 0;
  for (int way = 0; way < 4; ++way)
    if (best[way] == 0) best[way] = 1e9;  // every run spoilt: the ratio shows it
  const double pty = best[0] / best[1], telnet = best[2] / best[3];
  auto spoiltNote = [&](int straight, int door) {
    if (spoilt[straight] + spoilt[door] == 0) return std::string();
    return Format("; cut off or failed: straight %.0f, door %.0f of %.0f", spoilt[straight],
                  spoilt[door], kRounds);
  };
  Row(Format("5 Transfer, %.0f MB on a pty: door / straight sz, best of %.0f", megabytes, kRounds),
      Format("%.3f (%.1f MB/s against %.1f MB/s", pty, megabytes / best[1], megabytes / best[0]) +
          spoiltNote(0, 1) + ")",
      ">= 0.98", Verdict(pty >= 0.98));
  Row(Format("5 Transfer, %.0f MB over loopback telnet: door / straight sz, best of %.0f", megabytes,
             kRounds),
      Format("%.3f (%.1f MB/s against %.1f MB/s", telnet, megabytes / best[3], megabytes / best[2]) +
          spoiltNote(2, 3) + ")",
      ">= 0.9", Verdict(telnet >= 0.9));
  return 0;
}

}  // namespace
}  // namespace verdax::bench

int main(int argc, char** argv) {
  using namespace verdax::bench;
  if (argc < 6) {
    std::fprintf(stderr, "usage: door_bench DOOR BIN_DIR BOARD TMP idle|answer|startup|transfer ...\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const DoorSetup setup{argv[1], argv[2], argv[3], argv[4]};
  const std::string what = argv[5];
  auto number = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
  if (what == "idle") return Idle(setup, number(6, 1), number(7, 30));
  if (what == "answer") return Answer(setup, number(6, 10000));
  if (what == "startup") return Startup(setup, number(6, 10));
  if (what == "transfer" && argc > 6) return Transfer(setup, argv[6], number(7, -1));
  std::fprintf(stderr, "door_bench: unknown benchmark %s\n", what.c_str());
  return 2;
}
