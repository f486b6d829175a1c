// Helpers for running verdax-sz against the real lrzsz receiver: a scratch
// directory, children on socket pairs, a relay between them that can read
// slowly or hang up, and verdax-sz's lines as they came.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace verdax::e2e::sz {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline const std::string kAdapter = std::string(VERDAX_BINARY_DIR) + "/verdax-sz";

class Scratch {
 public:
  Scratch() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("verdax-sz-e2e-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path Write(const std::string& relative, const std::string& bytes) const {
    fs::path target = path_ / relative;
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << bytes;
    return target;
  }

 private:
  fs::path path_;
};

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// A child with fd as its standard input and output, in directory, with PATH
// and the extra variables set.
inline pid_t Spawn(const std::vector<std::string>& argv, int fd, const fs::path& directory,
                   const std::string& path, int errorFd,
                   const std::map<std::string, std::string>& extra = {}) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  dup2(fd, 0);
  dup2(fd, 1);
  dup2(errorFd, 2);
  if (chdir(directory.c_str()) != 0) _exit(120);
  setenv("PATH", path.c_str(), 1);
  for (const auto& [name, value] : extra) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

inline std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

// Every byte value first, then a fixed random run.
inline std::string AllBytes(size_t size) {
  std::mt19937 random(1995);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i < 256 ? i : random() & 0xFF);
  return bytes;
}

// Pumps between the adapter's end (a socket or a pty master) and the
// receiver's end on a thread of its own; towards the receiver at most bytesPerSecond (0: as fast as
// it goes). It owns both descriptors.
class Relay {
 public:
  Relay(int adapter, int receiver, long bytesPerSecond)
      : adapter_(adapter), receiver_(receiver), rate_(bytesPerSecond), thread_([this] { Run(); }) {}
  ~Relay() { HangUp(); }
  // The caller's line drops: both ends close at once.
  void HangUp() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Bytes read from the adapter so far.
  long long Relayed() const { return relayed_; }

 private:
  static bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
      ssize_t put = send(fd, data, size, MSG_NOSIGNAL);
      if (put < 0 && errno == ENOTSOCK) put = write(fd, data, size);  // a pty
      if (put <= 0) return false;
      data += put;
      size -= static_cast<size_t>(put);
    }
    return true;
  }

  void Run() {
    char buffer[4096];
    double budget = 0;
    auto last = Clock::now();
    bool open = true, adapterOpen = true;
    while (!stop_ && open) {
      const auto now = Clock::now();
      budget += rate_ * std::chrono::duration<double>(now - last).count();
      if (budget > rate_ / 10.0) budget = rate_ / 10.0;
      last = now;
      const bool mayRead = rate_ == 0 || budget >= 1;
      pollfd fds[2] = {{adapter_, static_cast<short>(mayRead && adapterOpen ? POLLIN : 0), 0},
                       {receiver_, POLLIN, 0}};
      poll(fds, 2, 10);
      if (fds[0].revents != 0 && adapterOpen) {
        const size_t want =
            rate_ == 0 ? sizeof buffer : std::min(sizeof buffer, static_cast<size_t>(budget));
        const ssize_t got = read(adapter_, buffer, want);
        if (got > 0) {
          relayed_ += got;
          budget -= static_cast<double>(got);
          if (!WriteAll(receiver_, buffer, static_cast<size_t>(got))) open = false;
        } else {
          // verdax-sz is done: the receiver reads the end and finishes as it will.
          adapterOpen = false;
          shutdown(receiver_, SHUT_WR);
        }
      }
      if (fds[1].revents != 0) {
        const ssize_t got = read(receiver_, buffer, sizeof buffer);
        if (got <= 0)
          open = false;
        else if (adapterOpen && !WriteAll(adapter_, buffer, static_cast<size_t>(got)))
          open = false;
      }
    }
    close(adapter_);
    close(receiver_);
  }

  int adapter_;
  int receiver_;
  double rate_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> relayed_{0};
  std::thread thread_;
};

// verdax-sz's standard error, one line at a time (each with its "\r" or
// "\n"), stamped with when it came and what the relay had read from
// verdax-sz by then.
class ErrorLog {
 public:
  struct Line {
    Clock::time_point at;
    std::string text;
    long long relayed;
  };
  ErrorLog(int fd, const Relay* relay) : fd_(fd), relay_(relay), thread_([this] { Run(); }) {}
  ~ErrorLog() {
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  // Waits for the writer to close its end; every line.
  std::vector<Line> All() {
    if (thread_.joinable()) thread_.join();
    return lines_;
  }
  std::string Text() {
    std::string text;
    for (const Line& line : All()) text += line.text;
    return text;
  }
  // Whether a line starting with prefix has come, waiting up to limit.
  bool WaitFor(const std::string& prefix, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Line& line : lines_)
          if (line.text.rfind(prefix, 0) == 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  void Run() {
    std::string partial;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t i = 0; i < got; ++i) {
        partial += buffer[i];
        if (buffer[i] != '\n' && buffer[i] != '\r') continue;
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back({Clock::now(), partial, relay_ != nullptr ? relay_->Relayed() : 0});
        partial.clear();
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!partial.empty()) lines_.push_back({Clock::now(), partial, 0});
  }

  int fd_;
  const Relay* relay_;
  std::mutex mutex_;
  std::vector<Line> lines_;
  std::thread thread_;
};

}  // namespace verdax::e2e::sz
