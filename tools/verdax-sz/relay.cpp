#include "relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace verdax_sz {
namespace {

// Bytes held for one side before reading from the other stops: sz and the
// caller then wait on their own lines, as they would on a slow modem.
constexpr size_t kHeldBytes = 65536;
// A write after POLLOUT of at most this much does not block on a pipe or a pty.
constexpr size_t kWriteChunk = 4096;
// sz is asked to stop (SIGTERM), then made to (SIGKILL) after this long.
constexpr Micros kKillGrace = 2'000'000;

int signalPipe[2] = {-1, -1};
volatile sig_atomic_t stopSignal = 0;

void OnStopSignal(int number) {
  stopSignal = number;
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(signalPipe[1], &byte, 1);
  errno = saved;
}

void CatchStopSignals() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) signalPipe[0] = signalPipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A reader that went away is seen as EPIPE, not as our death before sz's.
  signal(SIGPIPE, SIG_IGN);
}

// One write that never blocks: on a socket by MSG_DONTWAIT (the caller's
// descriptor keeps its own flags), elsewhere at most kWriteChunk after
// POLLOUT. -1 with errno on failure.
ssize_t WriteSome(int fd, const char* data, size_t size) {
  const ssize_t put = send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (put >= 0 || errno != ENOTSOCK) return put;
  return write(fd, data, size < kWriteChunk ? size : kWriteChunk);
}

bool Transient(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

void WriteLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) WriteAll(2, line);
}

int StatusOf(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}

}  // namespace

Micros NowMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<Micros>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

bool WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = WriteSome(fd, text.data() + done, text.size() - done);
    if (put < 0 && Transient(errno)) {
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, 1000);
      continue;
    }
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

RelayEnd RunRelayed(const std::vector<char*>& argv, const RelayWatch& watch) {
  int line[2], errors[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) return {-1, {}};
  if (pipe2(errors, O_CLOEXEC) != 0) {
    const int failure = errno;
    close(line[0]);
    close(line[1]);
    errno = failure;
    return {-1, {}};
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // Killed outright (the door's last resort after a hang-up), we take sz along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    dup2(line[1], 0);
    dup2(line[1], 1);
    dup2(errors[1], 2);
    setenv("LC_ALL", "C", 1);
    execv(argv[0], argv.data());
    const std::string failure = std::string("verdax-sz: cannot run ") + argv[0] + "\n";
    [[maybe_unused]] const ssize_t ignored = write(2, failure.data(), failure.size());
    _exit(126);
  }
  const int failure = errno;
  close(line[1]);
  close(errors[1]);
  if (child < 0) {
    close(line[0]);
    close(errors[0]);
    errno = failure;
    return {-1, {}};
  }
  CatchStopSignals();
  const int sz = line[0];
  fcntl(sz, F_SETFL, fcntl(sz, F_GETFL) | O_NONBLOCK);
  fcntl(errors[0], F_SETFL, fcntl(errors[0], F_GETFL) | O_NONBLOCK);

  RelayEnd end;
  std::string toSz, toCaller;
  bool szOpen = true, errorsOpen = true, callerIn = true, callerOut = true;
  Micros stopAt = -1;  // when sz was asked to stop
  auto stop = [&](const std::string& why) {
    if (end.lost.empty()) end.lost = why;
    if (stopAt < 0) {
      kill(child, SIGTERM);
      stopAt = NowMicros();
    }
  };
  char buffer[16384];
  while (szOpen || errorsOpen || (callerOut && !toCaller.empty())) {
    if (stopSignal != 0)
      stop(stopSignal == SIGHUP ? "verdax-sz had a hang-up (SIGHUP)"
                                : "verdax-sz was stopped (SIGTERM)");
    // Once sz is gone, nothing the caller sends has anywhere to go.
    if (!szOpen) callerIn = false;
    pollfd fds[5];
    nfds_t count = 0;
    auto add = [&](int fd, short events) -> int {
      if (fd < 0 || events == 0) return -1;
      fds[count] = {fd, events, 0};
      return static_cast<int>(count++);
    };
    const int in = callerIn && toSz.size() < kHeldBytes ? add(0, POLLIN) : -1;
    const int out = callerOut && !toCaller.empty() ? add(1, POLLOUT) : -1;
    const int szAt = szOpen
                         ? add(sz, static_cast<short>((toCaller.size() < kHeldBytes ? POLLIN : 0) |
                                                      (toSz.empty() ? 0 : POLLOUT)))
                         : -1;
    const int errAt = errorsOpen ? add(errors[0], POLLIN) : -1;
    add(signalPipe[0], POLLIN);
    Micros now = NowMicros();
    Micros wake = watch.nextDue();
    if (stopAt >= 0 && (wake < 0 || stopAt + kKillGrace < wake)) wake = stopAt + kKillGrace;
    const int timeout =
        wake < 0 ? -1 : static_cast<int>(wake > now ? (wake - now + 999) / 1000 : 0);
    if (poll(fds, count, timeout) < 0 && errno != EINTR) break;
    now = NowMicros();
    // sz that ignores SIGTERM, or last bytes for a caller who reads nothing:
    // the stop has waited long enough.
    if (stopAt >= 0 && now >= stopAt + kKillGrace) {
      kill(child, SIGKILL);
      break;
    }
    if (signalPipe[0] >= 0) {
      char drained[16];
      while (read(signalPipe[0], drained, sizeof drained) > 0) {
      }
    }
    auto ready = [&](int at) { return at >= 0 && fds[at].revents != 0; };

    if (ready(in)) {
      const ssize_t got = read(0, buffer, sizeof buffer);
      if (got > 0) {
        WriteLines(watch.fromCaller({buffer, static_cast<size_t>(got)}, now));
        toSz.append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || !Transient(errno)) {
        callerIn = false;
        stop(got == 0 ? "the caller's line closed"
                      : std::string("the caller's line failed: ") + std::strerror(errno));
      }
    }
    if (ready(szAt)) {
      if (fds[szAt].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t got = read(sz, buffer, sizeof buffer);
        if (got > 0)
          toCaller.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || !Transient(errno))
          szOpen = false;
      }
      if (szOpen && !toSz.empty() && (fds[szAt].revents & POLLOUT)) {
        const ssize_t put = send(sz, toSz.data(), toSz.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (put > 0)
          toSz.erase(0, static_cast<size_t>(put));
        else if (put < 0 && !Transient(errno))
          toSz.clear();
      }
    }
    if (ready(out)) {
      const ssize_t put = WriteSome(1, toCaller.data(), toCaller.size());
      if (put > 0) {
        WriteLines(watch.toCaller({toCaller.data(), static_cast<size_t>(put)}, now));
        toCaller.erase(0, static_cast<size_t>(put));
      } else if (put < 0 && !Transient(errno)) {
        callerOut = false;
        toCaller.clear();
        stop(std::string("the caller's line failed: ") + std::strerror(errno));
      }
    }
    if (!callerOut) toCaller.clear();
    if (ready(errAt)) {
      const ssize_t got = read(errors[0], buffer, sizeof buffer);
      if (got > 0)
        WriteLines(watch.szSaid({buffer, static_cast<size_t>(got)}, now));
      else if (got == 0 || !Transient(errno))
        errorsOpen = false;
    }
    WriteLines(watch.due(now));
  }
  // Only a failing poll leaves sz running here.
  if (szOpen || errorsOpen) kill(child, SIGKILL);
  close(sz);
  close(errors[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  end.status = StatusOf(status);
  return end;
}

}  // namespace verdax_sz
