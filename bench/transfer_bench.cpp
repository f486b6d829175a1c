// ZMODEM throughput through the door (verdax-sz) against lrzsz sz run
// straight on the same kind of line: a pty set as the door sets it, and
// loopback telnet, where sz sits behind the minimal telnet pump
// (bench/telnet_pump.c). rz runs on the caller's side each time. A run is
// timed from rz's start to the moment the received file is complete (its
// size reached and the file closed after writing), and the file is then
// compared byte for byte; a run that fails or is cut off is counted as
// failed, and a row with any failed run is not measured.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "benches.h"
#include "loopback_tcp.h"
#include "rounds.h"
#include "telnet_end.h"

namespace verdax::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kRunLimitMs = 20000;

// Starts a program with fd as its standard input and output, in directory.
pid_t SpawnOn(int fd, const fs::path& directory, std::vector<std::string> argv, int keep = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      dup2(fd, 0);
      dup2(fd, 1);
    }
    int devNull = open("/dev/null", O_RDWR);
    if (fd < 0) {
      dup2(devNull, 0);
      dup2(devNull, 1);
    }
    dup2(devNull, 2);
    for (int other = 3; other < 1024; ++other)
      if (other != keep) close(other);
    if (keep >= 0) fcntl(keep, F_SETFD, 0);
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

// The moment the received file is complete: inotify tells each close after
// writing (or a rename into place), and the size must be the whole file's.
class CompletionWatch {
 public:
  CompletionWatch(const fs::path& directory, std::string name, uintmax_t size)
      : directory_(directory), name_(std::move(name)), size_(size) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fd_, directory.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  }
  ~CompletionWatch() { close(fd_); }
  CompletionWatch(const CompletionWatch&) = delete;
  CompletionWatch& operator=(const CompletionWatch&) = delete;

  // NowNs() when the file was complete; -1 when child ended first or the
  // deadline passed (the child is then still running). status: the
  // child's, once it has ended (else -1).
  int64_t Wait(pid_t child, int64_t deadline, int& status) {
    status = -1;
    for (;;) {
      pollfd fd{fd_, POLLIN, 0};
      poll(&fd, 1, 20);
      if (Complete()) return NowNs();
      int raw = 0;
      if (status < 0 && waitpid(child, &raw, WNOHANG) == child) {
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 256 + WTERMSIG(raw);
        return Complete() ? NowNs() : -1;
      }
      if (NowNs() > deadline) return -1;
    }
  }

 private:
  bool Complete() {
    alignas(inotify_event) char buffer[8192];
    bool closed = false;
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if (event->len > 0 && name_ == event->name) closed = true;
        at += sizeof(inotify_event) + event->len;
      }
    }
    std::error_code error;
    return closed && fs::file_size(directory_ / name_, error) == size_ && !error;
  }

  fs::path directory_;
  std::string name_;
  uintmax_t size_;
  int fd_ = -1;
};

// One run: the seconds from rz's start to the complete file, or why not.
struct Run {
  double seconds = 0;
  std::string failure;  // empty when the run counts
};

Run Failed(std::string why) { return {0, std::move(why)}; }

// Waits for the file and then for the program that must end well (rz, or
// the relay in front of it).
Run Finish(CompletionWatch& watch, pid_t child, int64_t start) {
  int status = -1;
  const int64_t done = watch.Wait(child, start + int64_t{kRunLimitMs} * 1'000'000, status);
  if (done < 0 && status < 0) {
    WaitChild(child, 1);  // kills it
    return Failed("cut off after 20 s");
  }
  if (status < 0) status = WaitChild(child, 15000);
  if (done < 0) return Failed("rz ended with " + std::to_string(status) + " before the file was whole");
  if (status != 0) return Failed("rz ended with " + std::to_string(status));
  return {static_cast<double>(done - start) / 1e9, {}};
}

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

// Marks entry 1, gives D, then Return at the last question; true once sz's
// first header (ZRQINIT) arrives, when a terminal starts rz. An rz started
// sooner would talk to the door's prompt, which echoes text.
template <typename Caller>
bool AskForTheFile(Caller& caller) {
  return caller.ReadUntil(kPrompt, 60000) && TypeUntil(caller, "1\r", kPrompt, 1000) &&
         TypeUntil(caller, "D\r", "Hit Return to Begin Transfer.", 1000) &&
         TypeUntil(caller, "\r", "**\x18" "B00", 2000);
}

struct PtyCaller {
  Door& door;
  bool ReadUntil(std::string_view needle, int ms) { return door.ReadUntil(needle, ms); }
  void Send(std::string_view bytes) { door.Write(bytes); }
};

struct TelnetCaller {
  TelnetEnd& end;
  bool ReadUntil(std::string_view needle, int ms) { return end.ReadUntil(needle, ms); }
  void Send(std::string_view bytes) { end.Send(bytes); }
};

Run DoorOnPty(const DoorSetup& setup, const fs::path& file, const fs::path& receive) {
  Door door(setup);
  PtyCaller caller{door};
  if (!AskForTheFile(caller)) return Failed("the door offered no transfer");
  door.ReleaseSlave();
  CompletionWatch watch(receive, file.filename(), fs::file_size(file));
  const int64_t start = NowNs();
  pid_t rz = SpawnOn(door.caller(), receive, {"rz", "-b"});
  return Finish(watch, rz, start);
}

Run StraightOnPty(const fs::path& file, const fs::path& receive) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return Failed("no pty");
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
  pid_t sz = SpawnOn(slave, file.parent_path(), {"sz", "-b", "--", file.filename().string()});
  close(slave);  // held here, it would keep sz's sign-off from rz
  CompletionWatch watch(receive, file.filename(), fs::file_size(file));
  const int64_t start = NowNs();
  pid_t rz = SpawnOn(master, receive, {"rz", "-b"});
  close(master);
  Run run = Finish(watch, rz, start);
  const int szStatus = WaitChild(sz, 10000);
  if (run.failure.empty() && szStatus != 0) return Failed("sz ended with " + std::to_string(szStatus));
  return run;
}

// rz behind the caller's telnet end, in a child of its own so that this
// process watches the file: the relay's exit code is rz's.
pid_t ReceiveOverTelnet(TelnetEnd& caller, const fs::path& receive) {
  pid_t relay = fork();
  if (relay == 0) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) _exit(1);
    pid_t rz = SpawnOn(pair[1], receive, {"rz", "-b"});
    close(pair[1]);
    const int status = caller.Relay(pair[0], rz, kRunLimitMs + 5000);
    _exit(status == 0 ? 0 : 1);
  }
  return relay;
}

Run DoorOnTelnet(const DoorSetup& setup, const fs::path& file, const fs::path& receive) {
  const int port = testing::FreeTcpPort();
  Door door(setup, "telnet:listen:127.0.0.1:" + std::to_string(port));
  int fd = testing::ConnectTcp(port, 10000);
  if (fd < 0) return Failed("no telnet connection");
  Run run = Failed("the door offered no transfer");
  {
    TelnetEnd end(fd, false);
    TelnetCaller caller{end};
    if (AskForTheFile(caller)) {
      CompletionWatch watch(receive, file.filename(), fs::file_size(file));
      const int64_t start = NowNs();
      run = Finish(watch, ReceiveOverTelnet(end, receive), start);
    }
  }
  close(fd);
  return run;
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

Run StraightOnTelnet(const fs::path& file, const fs::path& receive) {
  int port = 0;
  int listener = Listen(port);
  if (listener < 0) return Failed("no listener");
  pid_t pump = SpawnOn(-1, file.parent_path(),
                       {BenchProgram("telnet_pump"), std::to_string(listener), "sz", "-b", "--",
                        file.filename().string()},
                       listener);
  close(listener);
  int fd = testing::ConnectTcp(port, 10000);
  if (fd < 0) {
    WaitChild(pump, 1);
    return Failed("no telnet connection");
  }
  Run run;
  {
    TelnetEnd end(fd, false);
    CompletionWatch watch(receive, file.filename(), fs::file_size(file));
    const int64_t start = NowNs();
    run = Finish(watch, ReceiveOverTelnet(end, receive), start);
  }
  close(fd);
  const int pumpStatus = WaitChild(pump, 10000);
  if (run.failure.empty() && pumpStatus != 0)
    return Failed("sz behind the pump ended with " + std::to_string(pumpStatus));
  return run;
}

}  // namespace

int Transfer(const DoorSetup& setup, const std::string& fileName) {
  const fs::path file = fileName;
  const fs::path receive = fs::path(setup.tmpDir) / "receive";
  const double megabytes = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
  const char* names[4] = {"sz straight on a pty", "the door on a pty", "sz straight over telnet",
                          "the door over telnet"};
  std::vector<double> seconds[4];  // per round; 0 for a failed run
  int failed[4] = {0, 0, 0, 0};
  for (int round = 0; round < kRounds; ++round) {
    for (int turn = 0; turn < 4; ++turn) {
      const int way = (round + turn) % 4;
      fs::remove_all(receive);
      fs::create_directories(receive);
      Run run = way == 0   ? StraightOnPty(file, receive)
                : way == 1 ? DoorOnPty(setup, file, receive)
                : way == 2 ? StraightOnTelnet(file, receive)
                           : DoorOnTelnet(setup, file, receive);
      if (run.failure.empty() && !SameFile(file, receive / file.filename()))
        run = Failed("the received file differs");
      if (!run.failure.empty()) {
        ++failed[way];
        std::fprintf(stderr, "transfer: %s failed: %s\n", names[way], run.failure.c_str());
        seconds[way].push_back(0);
        continue;
      }
      std::fprintf(stderr, "transfer: %s %.1f MB/s\n", names[way], megabytes / run.seconds);
      seconds[way].push_back(run.seconds);
    }
  }
  fs::remove_all(receive);
  auto rate = [&](int way) {
    std::vector<double> good;
    for (double s : seconds[way])
      if (s > 0) good.push_back(s);
    return good.empty() ? std::string("no run whole")
                        : Format("%.1f MB/s", megabytes / Median(good));
  };
  auto row = [&](int straight, int door, const char* line, double goal) {
    const std::string figure =
        Format("5 Transfer, %.0f MB ", megabytes) + line + ": door / sz straight, throughput";
    std::string ours = rate(door), theirs = rate(straight);
    if (failed[straight] + failed[door] > 0) {
      Row(figure, ours + Format(" (%.0f of %.0f runs failed)", failed[door], kRounds),
          theirs + Format(" (%.0f of %.0f runs failed)", failed[straight], kRounds),
          "not measured", Format(">= %.2f", goal), "not measured");
      return;
    }
    // Throughput ratio: the straight run's time over the door's, round by round.
    const std::vector<double> ratios = Ratios(seconds[straight], seconds[door]);
    Row(figure, ours, theirs, RatioText(ratios), Format(">= %.2f", goal),
        Verdict(Median(ratios) >= goal));
  };
  row(0, 1, "on a pty", 0.98);
  row(2, 3, "over loopback telnet", 0.9);
  return 0;
}

}  // namespace verdax::bench
