#include "platform/link/child_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/host_factories.h"
#include "platform/monotonic_clock.h"
#include "platform/signals.h"

namespace verdax {
namespace {

constexpr size_t kPumpChunk = 16 * 1024;
// A longer line is no progress report: the rest of it is dropped.
constexpr size_t kErrorLineLimit = 256;
// The sysop's screen is brought up to date at most this often while lines come.
constexpr int64_t kPresentEveryMs = 100;
// Without a process descriptor the child's end is looked for this often.
constexpr int kExitLookMs = 200;

void SignalGroup(pid_t child, int signalNumber) {
  if (kill(-child, signalNumber) != 0) kill(child, signalNumber);
}

void SetNonBlocking(int fd) {
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

class Watch {
 public:
  Watch(const ChildEnds& ends, const ProgramWatch& watch, Console& console, WatchReport& report)
      : ends_(ends), watch_(watch), console_(console), report_(report) {}
  int Run();

 private:
  void Escalate(int64_t now);
  // Takes what the child wrote, as far as the relay has room.
  void ReadChild(int64_t now);
  void WriteChild(int64_t now);
  void WriteCaller(int64_t now);
  void TakeCaller(int64_t now);
  // Reads the child's standard error; false at its end.
  bool ReadErrors();
  void TakeErrorBytes(const char* bytes, size_t count);
  void NoteHeld();
  // After the child's end: every byte it wrote goes to the caller.
  void DrainToCaller();

  const ChildEnds& ends_;
  const ProgramWatch& watch_;
  Console& console_;
  WatchReport& report_;
  std::string toChild_;
  std::string toCaller_;  // wire bytes, as the link's encoding made them
  std::string errorLine_;
  bool childOpen_ = false;  // the socket pair still carries bytes
  bool callerGone_ = false;
  int64_t endingAt_ = -1;   // the hang-up or the stall
  int signalsSent_ = 0;  // 1 SIGHUP, 2 SIGTERM, 3 SIGKILL
  bool screenBehind_ = false;
  int64_t lastPresent_ = 0;
  int64_t movedAt_ = 0;
  int64_t tickAt_ = 0;
};

void Watch::Escalate(int64_t now) {
  if (endingAt_ < 0) {
    endingAt_ = now;
    SignalGroup(ends_.child, SIGHUP);
    signalsSent_ = 1;
  }
  if (signalsSent_ < 2 && now - endingAt_ >= kTerminateAfterMs) {
    SignalGroup(ends_.child, SIGTERM);
    signalsSent_ = 2;
  }
  if (signalsSent_ < 3 && now - endingAt_ >= kKillAfterMs) {
    SignalGroup(ends_.child, SIGKILL);
    signalsSent_ = 3;
  }
}

void Watch::ReadChild(int64_t now) {
  if (toCaller_.size() >= kToCallerLimit) return;
  char buffer[kToCallerLimit];
  const ssize_t got = read(ends_.doorEnd, buffer, kToCallerLimit - toCaller_.size());
  if (got > 0) {
    toCaller_ += ends_.relayed->ForLine({buffer, static_cast<size_t>(got)});
    movedAt_ = now;
  } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
    childOpen_ = false;
  }
}

void Watch::WriteChild(int64_t now) {
  if (!childOpen_ || toChild_.empty()) return;
  const ssize_t put = write(ends_.doorEnd, toChild_.data(), toChild_.size());
  if (put > 0) {
    toChild_.erase(0, static_cast<size_t>(put));
    movedAt_ = now;
  }
}

void Watch::WriteCaller(int64_t now) {
  if (toCaller_.empty() || callerGone_) return;
  const long put = ends_.relayed->WriteSome(toCaller_);
  if (put > 0) {
    toCaller_.erase(0, static_cast<size_t>(put));
    movedAt_ = now;
  } else if (put < 0) {
    callerGone_ = true;
  }
}

void Watch::TakeCaller(int64_t now) {
  if (toChild_.size() >= kToChildLimit) return;
  std::string bytes = ends_.relayed->TakeReceived();
  if (bytes.empty()) return;
  toChild_ += bytes;
  movedAt_ = now;
}

void Watch::NoteHeld() {
  int unread = 0;
  if (ends_.doorEnd < 0 || ioctl(ends_.doorEnd, FIONREAD, &unread) != 0) unread = 0;
  // And what the line itself still holds: on a TCP socket the bytes the far
  // end has not acknowledged, on a serial port the driver's queue (a pty and
  // a pipe say nothing). A throttled caller's socket can hold megabytes.
  int queued = 0;
  if (ends_.relayed == nullptr || ioctl(ends_.relayed->OutputDescriptor(), TIOCOUTQ, &queued) != 0 ||
      queued < 0) {
    queued = 0;
  }
  report_.heldForCaller = static_cast<int64_t>(toCaller_.size()) + unread + queued;
}

void Watch::TakeErrorBytes(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char byte = bytes[i];
    if (byte != '\r' && byte != '\n') {
      if (errorLine_.size() < kErrorLineLimit) errorLine_ += byte;
      continue;
    }
    if (errorLine_.empty()) continue;
    if (watch_.onErrorLine) {
      NoteHeld();
      watch_.onErrorLine(errorLine_);
    }
    errorLine_.clear();
    screenBehind_ = true;
  }
}

bool Watch::ReadErrors() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(ends_.errorLines, buffer, sizeof buffer);
    if (got > 0) {
      TakeErrorBytes(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

void Watch::DrainToCaller() {
  StreamLink* const link = ends_.relayed;
  if (link == nullptr) return;
  if (childOpen_) {
    char buffer[kPumpChunk];
    ssize_t got = 0;
    while ((got = read(ends_.doorEnd, buffer, sizeof buffer)) > 0) {
      toCaller_ += link->ForLine({buffer, static_cast<size_t>(got)});
    }
  }
  toCaller_ += link->ForLine({});  // telnet answers still waiting
  // After a stall nothing has moved for the whole limit: what is left would
  // only wait on a line that takes nothing.
  if (!callerGone_ && !report_.stalled && link->WriteWireAll(toCaller_)) toCaller_.clear();
  NoteHeld();
}

int Watch::Run() {
  const int exitFd = static_cast<int>(syscall(SYS_pidfd_open, ends_.child, 0));
  StreamLink* const link = ends_.relayed;
  SetNonBlocking(ends_.doorEnd);
  SetNonBlocking(ends_.errorLines);
  if (link != nullptr) (void)link->TakeReceived();  // typed before the program started
  childOpen_ = link != nullptr && ends_.doorEnd >= 0;
  bool errorsOpen = ends_.errorLines >= 0;
  const int callerIn = link != nullptr ? link->InputDescriptor() : -1;
  const int callerOut = link != nullptr ? link->OutputDescriptor() : -1;
  bool watchCaller = callerIn >= 0;
  movedAt_ = tickAt_ = MonotonicNowMs();
  int waitStatus = 0;
  for (;;) {
    const pid_t done = waitpid(ends_.child, &waitStatus, WNOHANG);
    if (done == ends_.child || (done < 0 && errno != EINTR)) break;
    const int64_t now = MonotonicNowMs();
    // Carrier checks read the caller too: all of it goes on, as long as the
    // child's queue has room.
    if (HangUpSignalled() || (link != nullptr && link->CarrierLost())) callerGone_ = true;
    if (link != nullptr && !callerGone_) {
      TakeCaller(now);
      // Telnet answers go out between the program's pieces, also while it is silent.
      if (toCaller_.empty()) toCaller_ = link->ForLine({});
    }
    const bool stalled = link != nullptr && watch_.stallMs > 0 && now - movedAt_ >= watch_.stallMs;
    if (stalled && !report_.stalled && !callerGone_) report_.stalled = true;
    const bool ending = callerGone_ || report_.stalled;
    if (ending && childOpen_) {
      // The child sees its input end; what it still writes goes nowhere.
      shutdown(ends_.doorEnd, SHUT_RDWR);
      childOpen_ = false;
    }
    if (ending) Escalate(now);
    if (now - tickAt_ >= kTickEveryMs) {
      tickAt_ = now;
      if (watch_.onTick) {
        NoteHeld();
        watch_.onTick();
        screenBehind_ = true;
      }
    }
    if (screenBehind_ && now - lastPresent_ >= kPresentEveryMs) {
      console_.Present();
      screenBehind_ = false;
      lastPresent_ = now;
    } else if (console_.PresentDueInMs() == 0) {
      console_.Present();  // the shared screen's held-back write
    }

    pollfd fds[7];
    nfds_t count = 0;
    int wakeIndex = -1, childIndex = -1, inIndex = -1, outIndex = -1, errorIndex = -1;
    if (exitFd >= 0) fds[count++] = {exitFd, POLLIN, 0};
    if (SignalWakeDescriptor() >= 0 && !callerGone_) {
      wakeIndex = static_cast<int>(count);
      fds[count++] = {SignalWakeDescriptor(), POLLIN, 0};
    }
    if (childOpen_) {
      const bool readChild = toCaller_.size() < kToCallerLimit;
      const bool writeChild = !toChild_.empty();
      if (readChild || writeChild) {
        childIndex = static_cast<int>(count);
        fds[count++] = {ends_.doorEnd,
                        static_cast<short>((readChild ? POLLIN : 0) | (writeChild ? POLLOUT : 0)), 0};
      }
    }
    if (watchCaller && !callerGone_) {
      // The caller's hang-up is seen even while nothing is read from it.
      const bool readCaller = childOpen_ && toChild_.size() < kToChildLimit;
      inIndex = static_cast<int>(count);
      fds[count++] = {callerIn, static_cast<short>(POLLRDHUP | (readCaller ? POLLIN : 0)), 0};
      if (!toCaller_.empty() && callerOut >= 0) {
        outIndex = static_cast<int>(count);
        fds[count++] = {callerOut, POLLOUT, 0};
      }
    }
    if (errorsOpen) {
      errorIndex = static_cast<int>(count);
      fds[count++] = {ends_.errorLines, POLLIN, 0};
    }
    int64_t timeout = exitFd >= 0 ? -1 : kExitLookMs;
    auto atMost = [&timeout](int64_t ms) {
      ms = std::max<int64_t>(ms, 1);
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    if (signalsSent_ == 1) atMost(endingAt_ + kTerminateAfterMs - now);
    if (signalsSent_ == 2) atMost(endingAt_ + kKillAfterMs - now);
    if (screenBehind_) atMost(lastPresent_ + kPresentEveryMs - now);
    if (watch_.onTick && !ending) atMost(tickAt_ + kTickEveryMs - now);
    if (link != nullptr && watch_.stallMs > 0 && !ending) atMost(movedAt_ + watch_.stallMs - now);
    if (const int64_t due = console_.PresentDueInMs(); due >= 0) atMost(due);
    if (poll(fds, count, static_cast<int>(timeout)) <= 0) continue;
    const int64_t woke = MonotonicNowMs();
    if (wakeIndex >= 0 && fds[wakeIndex].revents != 0) DrainSignalWake();
    if (inIndex >= 0) {
      const short seen = fds[inIndex].revents;
      if (seen & (POLLHUP | POLLRDHUP | POLLERR)) callerGone_ = true;
      if (seen & POLLNVAL) watchCaller = false;
      if (seen & POLLIN) {
        link->Pump();
        TakeCaller(woke);
      }
    }
    if (childIndex >= 0 && fds[childIndex].revents != 0) {
      ReadChild(woke);
      WriteChild(woke);
    }
    // The line is tried whenever bytes wait: one write costs less than a poll.
    if (outIndex >= 0 || (childIndex >= 0 && !toCaller_.empty())) WriteCaller(woke);
    if (errorIndex >= 0 && fds[errorIndex].revents != 0) errorsOpen = ReadErrors();
  }
  // The relayed bytes first: the lines about them (and what the door draws
  // after) then find them on the caller's line.
  DrainToCaller();
  if (errorsOpen) (void)ReadErrors();
  TakeErrorBytes("\n", 1);
  console_.Present();
  if (exitFd >= 0) close(exitFd);
  return waitStatus;
}

}  // namespace

int WatchChild(const ChildEnds& ends, const ProgramWatch& watch, Console& console,
               WatchReport& report) {
  Watch watch_(ends, watch, console, report);
  return watch_.Run();
}

}  // namespace verdax
