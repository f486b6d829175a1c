#include "sz_progress.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace verdax_sz {
namespace {

// A line longer than this is no progress line: the rest is dropped.
constexpr size_t kLineLimit = 512;
// sz's updates reach the door at most this often.
constexpr long long kUpdateIntervalMs = 100;
// The pipe from sz's standard error holds this much (about 18,000 updates,
// some 18 MB sent), and is read this often while sz writes to it.
constexpr int kErrorPipeBytes = 1 << 20;
constexpr long kBatchMs = 20;

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

}  // namespace

std::vector<std::string> SzProgress::Feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (const char byte : bytes) {
    if (byte != '\r' && byte != '\n') {
      if (partial_.size() < kLineLimit) partial_ += byte;
      continue;
    }
    std::string shown = Interpret(Trimmed(partial_));
    partial_.clear();
    if (!shown.empty()) lines.push_back(std::move(shown));
  }
  return lines;
}

std::vector<std::string> SzProgress::Finish() { return Feed("\n"); }

std::vector<std::string> UpdateThrottle::Take(const std::vector<std::string>& lines,
                                              long long nowMs) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') {
      if (!shownAny_ || nowMs - shownMs_ >= intervalMs_) {
        out.push_back(line);
        shownMs_ = nowMs;
        shownAny_ = true;
        waiting_.clear();
      } else {
        waiting_ = line;
      }
      continue;
    }
    if (!waiting_.empty()) out.push_back(std::exchange(waiting_, {}));
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> UpdateThrottle::Flush() {
  if (waiting_.empty()) return {};
  return {std::exchange(waiting_, {})};
}

std::string SzProgress::Interpret(const std::string& line) {
  if (line.empty()) return {};
  if (line.rfind("Sending: ", 0) == 0) {
    files_.push_back({line.substr(9)});
    return "Sending " + BaseName(files_.back().name) + "\n";
  }
  long long sent = 0, size = 0, rate = 0;
  char ignored = 0;
  if (!files_.empty() && line.rfind("Bytes Sent:", 0) == 0) {
    SentFile& file = files_.back();
    const std::string name = BaseName(file.name);
    if (std::sscanf(line.c_str(), "Bytes Sent:%lld/%lld BPS:%lld%c", &sent, &size, &rate,
                    &ignored) >= 3) {
      file.sent = sent;
      file.size = size;
      return "Sending " + name + ": " + std::to_string(sent) + " of " + std::to_string(size) +
             " bytes, " + std::to_string(rate) + " cps\r";
    }
    if (std::sscanf(line.c_str(), "Bytes Sent:%lld BPS:%lld", &sent, &rate) == 2) {
      file.sent = sent;
      file.finished = true;
      return "Sent " + name + ": " + std::to_string(sent) + " bytes, " + std::to_string(rate) +
             " cps\n";
    }
  }
  return line + "\n";
}

int RunSender(const std::vector<char*>& argv, SzProgress& progress) {
  int errors[2];
  if (pipe(errors) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // Killed outright (the door's last resort after a hang-up), we take sz along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    close(errors[0]);
    dup2(errors[1], 2);
    if (errors[1] != 2) close(errors[1]);
    setenv("LC_ALL", "C", 1);
    execv(argv[0], argv.data());
    const std::string failure = std::string("verdax-sz: cannot run ") + argv[0] + "\n";
    WriteAll(2, failure);
    _exit(126);
  }
  close(errors[1]);
  if (child < 0) {
    const int failure = errno;
    close(errors[0]);
    errno = failure;
    return -1;
  }
  // A reader of our own standard error that went away must not end us before sz.
  signal(SIGPIPE, SIG_IGN);
  // sz writes an update for every block it sends. With room for many in the
  // pipe they are read in batches, so its writes do not wake us (nor we the
  // door) block by block; the door is told at most kUpdateIntervalMs apart.
  const bool roomy = fcntl(errors[0], F_SETPIPE_SZ, kErrorPipeBytes) >= kErrorPipeBytes;
  UpdateThrottle throttle(kUpdateIntervalMs);
  char buffer[16384];
  for (;;) {
    const ssize_t got = read(errors[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const auto lines = progress.Feed({buffer, static_cast<size_t>(got)});
    for (const std::string& line : throttle.Take(lines, NowMs())) WriteAll(2, line);
    if (roomy && static_cast<size_t>(got) < sizeof buffer) {
      const timespec pause{0, kBatchMs * 1'000'000L};
      nanosleep(&pause, nullptr);
    }
  }
  for (const std::string& line : throttle.Take(progress.Finish(), NowMs())) WriteAll(2, line);
  for (const std::string& line : throttle.Flush()) WriteAll(2, line);
  close(errors[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}

}  // namespace verdax_sz
