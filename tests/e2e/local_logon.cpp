// The pty, the environment and the waits of a local logon in a test.
#include "local_logon.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace verdax::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs a program on a new pseudo-terminal and lets a test follow it from two sides. Pump moves the
// terminal's bytes into output_, which ReadUntil searches, while the screen comes from the dump
// file the program is told to write. The waits drive Pump themselves, so output is collected only
// while one of them runs. WaitForScreen also reads /proc to see that the door is idle before a
// test types. WaitExit records the end in exit_, which tells the destructor whether there is still
// a process to kill and reap.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

LocalLogonOnPty::LocalLogonOnPty(const std::vector<std::string>& argv, const fs::path& directory,
                                 const fs::path& scratch)
    : dump_(scratch / "screen.txt") {
  // The pointers borrow argv's strings, and execv needs the closing null. It searches no PATH, so
  // argv[0] must be a path, read from the new directory if relative.
  std::vector<char*> args;
  for (const auto& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  struct winsize size = {25, 80, 0, 0};
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    // Copied as strings, because clearenv may invalidate what getenv returned.
    std::vector<std::pair<std::string, std::string>> keep;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) keep.emplace_back(name, value);
    }
    clearenv();
    for (const auto& [name, value] : keep) setenv(name.c_str(), value.c_str(), 1);
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("HOME", scratch.c_str(), 1);
    setenv("TMPDIR", scratch.c_str(), 1);
    setenv("TERM", "xterm", 1);
    setenv("VERDAX_SCREEN_DUMP", dump_.c_str(), 1);
    execv(args[0], args.data());
    _exit(127);
  }
  // Non-blocking, so the read loop in Pump ends once the terminal is drained.
  if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

LocalLogonOnPty::~LocalLogonOnPty() {
  // A set exit_ means WaitExit has reaped the process, and its number may by now belong to
  // another.
  if (pid_ > 0 && !exit_) {
    kill(-pid_, SIGKILL);  // the program and the door: forkpty made a session
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

std::string LocalLogonOnPty::Screen() const { return ReadWhole(dump_); }

bool LocalLogonOnPty::ReadUntil(const std::string& text, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  // output_ is never cleared, so text received before the call matches at once.
  while (output_.find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    Pump(50);
  }
  return true;
}

bool LocalLogonOnPty::WaitForScreen(const std::string& text, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::string lastScreen;
  long long lastCpu = -1;
  auto quietSince = Clock::now();
  while (Clock::now() < deadline) {
    Pump(10);
    const std::string screen = Screen();
    char state = '?';
    long long cpu = 0;
    const bool asleep = DoorState(state, cpu) && state == 'S';
    // Any change restarts the quiet period, CPU time included, since a door may work without
    // drawing. lastCpu starts at -1, so the first pass never counts as quiet.
    if (screen.find(text) == std::string::npos || !asleep || cpu != lastCpu ||
        screen != lastScreen) {
      lastScreen = screen;
      lastCpu = cpu;
      quietSince = Clock::now();
    } else if (Clock::now() - quietSince > std::chrono::milliseconds(80)) {
      return true;
    }
  }
  return false;
}

bool LocalLogonOnPty::Type(std::string_view keys) {
  return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

void LocalLogonOnPty::HangUp() const { kill(-pid_, SIGHUP); }

std::optional<int> LocalLogonOnPty::WaitExit(int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!exit_ && Clock::now() < deadline) {
    Pump(50);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A signal gives a value above every exit code: SIGKILL, 9, becomes 265.
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
    }
  }
  // Takes what the program wrote just before it ended.
  Pump(0);
  return exit_;
}

void LocalLogonOnPty::Pump(int waitMs) {
  pollfd one = {master_, POLLIN, 0};
  if (poll(&one, 1, waitMs) <= 0) return;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = read(master_, chunk, sizeof chunk)) > 0) {
    output_.append(chunk, static_cast<size_t>(got));
  }
}

// The door is the program's child named verdax.
namespace {

// A process's stat file, or "" when it ended meanwhile (a read of a stat
// file whose process is gone fails with ESRCH, which the stream library
// throws for).
std::string ProcessStat(const fs::path& directory) {
  const int fd = open((directory / "stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[1024];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

}  // namespace

bool LocalLogonOnPty::DoorState(char& state, long long& cpu) const {
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = ProcessStat(entry.path());
    // The name in parentheses may itself hold a parenthesis, so the last one ends it.
    const size_t close = text.rfind(')');
    if (close == std::string::npos || text.find("(verdax)") == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string value[15];
    // The fields start at the third, the state, so value[n] is field n + 3: value[11] and
    // value[12] are fields 14 and 15, user and system time in clock ticks.
    for (auto& field : value) fields >> field;
    if (value[1] != std::to_string(pid_)) continue;  // field 4, the parent
    state = value[0].empty() ? '?' : value[0][0];
    cpu = std::atoll(value[11].c_str()) + std::atoll(value[12].c_str());
    return true;
  }
  return false;
}

}  // namespace verdax::e2e
