/*
 * Runs one poll loop around a child process until waitpid reports its end. Each turn first settles
 * the state (child ended, caller gone, signals due, screen due), then sleeps on the descriptors
 * that still matter, and then moves the bytes that arrived. Caller's bytes pass through a queue to
 * the child and the child's output goes straight to the link, while standard error is cut into
 * lines for the sink. Loss of the caller is remembered for good and starts the escalating signals.
 * After the child's end, output still waiting is passed on before the wait status is returned.
 */
#include "platform/child_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

// A negative pid addresses the whole process group; the child alone is the fallback when that
// fails, as when no such group exists. The pid must be a real one: the default -1 would turn into
// process 1.
void SignalGroup(pid_t child, int signalNumber) {
  if (kill(-child, signalNumber) != 0) kill(child, signalNumber);
}

// Accepts -1 for an absent descriptor and keeps the other status flags.
void SetNonBlocking(int fd) {
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Serves a single Run and holds references to the ends and the sink, so both must outlive it.
class Watch {
 public:
  Watch(const ChildEnds& ends, const ErrorLineSink& onErrorLine, Console& console)
      : ends_(ends), onErrorLine_(onErrorLine), console_(console) {}
  int Run();

 private:
  void Escalate(int64_t now);
  void PumpChild();
  // Reads the child's standard error; false at its end.
  bool ReadErrors();
  void TakeErrorBytes(const char* bytes, size_t count);

  const ChildEnds& ends_;
  const ErrorLineSink& onErrorLine_;
  Console& console_;
  // Bytes from the caller that the child has not taken yet. The limit is tested before a batch is
  // added, so the queue can pass it by one batch.
  std::string toChild_;
  std::string errorLine_;
  // Covers both directions of the socket pair: once false, nothing more is read from or written to
  // the child.
  bool childOutputOpen_ = false;
  bool callerGone_ = false;
  int64_t hangUpAt_ = -1;
  int signalsSent_ = 0;  // 1 SIGHUP, 2 SIGTERM, 3 SIGKILL
  bool screenBehind_ = false;
  int64_t lastPresent_ = 0;
};

// Called on each turn once the caller is gone. With the hang-up noted at 10000, SIGTERM is due
// from 12000 and SIGKILL from 15000; a turn that comes as late as 16000 sends both, in that order.
void Watch::Escalate(int64_t now) {
  if (hangUpAt_ < 0) {
    hangUpAt_ = now;
    SignalGroup(ends_.child, SIGHUP);
    signalsSent_ = 1;
  }
  if (signalsSent_ < 2 && now - hangUpAt_ >= kTerminateAfterMs) {
    SignalGroup(ends_.child, SIGTERM);
    signalsSent_ = 2;
  }
  if (signalsSent_ < 3 && now - hangUpAt_ >= kKillAfterMs) {
    SignalGroup(ends_.child, SIGKILL);
    signalsSent_ = 3;
  }
}

void Watch::PumpChild() {
  char buffer[kPumpChunk];
  const ssize_t got = read(ends_.doorEnd, buffer, sizeof buffer);
  if (got > 0) {
    // A lost carrier is not handled here; Run asks the link about it on its next turn.
    ends_.pumped->SendAll({buffer, static_cast<size_t>(got)});
  } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
    childOutputOpen_ = false;
  }
  if (childOutputOpen_ && !toChild_.empty()) {
    const ssize_t put = write(ends_.doorEnd, toChild_.data(), toChild_.size());
    // A partial write keeps the rest in order: of 1000 bytes with 300 taken, 700 wait for the next
    // POLLOUT. A failed write leaves the queue as it was.
    if (put > 0) toChild_.erase(0, static_cast<size_t>(put));
  }
}

// Either CR or LF ends a line, so progress redrawn with a bare CR is reported too. In a CR LF pair
// the LF finds an empty line and is skipped.
void Watch::TakeErrorBytes(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char byte = bytes[i];
    if (byte != '\r' && byte != '\n') {
      if (errorLine_.size() < kErrorLineLimit) errorLine_ += byte;
      continue;
    }
    if (errorLine_.empty()) continue;
    if (onErrorLine_) onErrorLine_(errorLine_);
    errorLine_.clear();
    screenBehind_ = true;
  }
}

// Reads until nothing is left, so the descriptor must be non-blocking or this would hold up the
// whole loop. Only "nothing just now" counts as still open; end of file and other errors return
// false.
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

int Watch::Run() {
  // The descriptor becomes readable when the child ends, which lets poll sleep without a time-out.
  // Where the call fails, the loop looks every kExitLookMs instead.
  const int exitFd = static_cast<int>(syscall(SYS_pidfd_open, ends_.child, 0));
  StreamLink* const pumped = ends_.pumped;
  SetNonBlocking(ends_.doorEnd);
  SetNonBlocking(ends_.errorLines);
  if (pumped != nullptr) (void)pumped->TakeReceived();  // typed before the program started
  childOutputOpen_ = pumped != nullptr && ends_.doorEnd >= 0;
  bool errorsOpen = ends_.errorLines >= 0;
  const int callerFd = pumped != nullptr ? pumped->InputDescriptor() : ends_.callerInput;
  bool watchCaller = callerFd >= 0;
  int waitStatus = 0;
  for (;;) {
    const pid_t done = waitpid(ends_.child, &waitStatus, WNOHANG);
    if (done == ends_.child || (done < 0 && errno != EINTR)) break;
    const int64_t now = MonotonicNowMs();
    // Sends and carrier checks read the caller too: all of it goes on, as
    // long as the child's queue has room.
    if (HangUpSignalled() || (pumped != nullptr && pumped->CarrierLost())) callerGone_ = true;
    if (pumped != nullptr && toChild_.size() < kToChildLimit) toChild_ += pumped->TakeReceived();
    if (callerGone_ && childOutputOpen_) {
      // The caller is gone: the child sees its input end.
      shutdown(ends_.doorEnd, SHUT_RDWR);
      childOutputOpen_ = false;
    }
    if (callerGone_) Escalate(now);
    if (screenBehind_ && now - lastPresent_ >= kPresentEveryMs) {
      console_.Present();
      screenBehind_ = false;
      lastPresent_ = now;
    } else if (console_.PresentDueInMs() == 0) {
      console_.Present();  // the shared screen's held-back write
    }

    pollfd fds[6];
    nfds_t count = 0;
    int wakeIndex = -1, childIndex = -1, callerIndex = -1, errorIndex = -1;
    // Needs no index: its only job is to wake poll, and the waitpid at the top of the loop does
    // the rest.
    if (exitFd >= 0) fds[count++] = {exitFd, POLLIN, 0};
    if (SignalWakeDescriptor() >= 0 && !callerGone_) {
      wakeIndex = static_cast<int>(count);
      fds[count++] = {SignalWakeDescriptor(), POLLIN, 0};
    }
    if (childOutputOpen_) {
      childIndex = static_cast<int>(count);
      // POLLOUT is asked for only while bytes are queued; a socket with room is always writable,
      // and poll would then return at once every time.
      fds[count++] = {ends_.doorEnd, static_cast<short>(POLLIN | (toChild_.empty() ? 0 : POLLOUT)), 0};
    }
    if (watchCaller && !callerGone_) {
      // The caller's hang-up is seen even while nothing is read from it.
      const bool readCaller = childOutputOpen_ && toChild_.size() < kToChildLimit;
      callerIndex = static_cast<int>(count);
      fds[count++] = {callerFd, static_cast<short>(POLLRDHUP | (readCaller ? POLLIN : 0)), 0};
    }
    if (errorsOpen) {
      errorIndex = static_cast<int>(count);
      fds[count++] = {ends_.errorLines, POLLIN, 0};
    }
    int64_t timeout = exitFd >= 0 ? -1 : kExitLookMs;
    // Shortens the sleep to the nearest deadline. The floor of 1 ms matters: an overdue deadline
    // would give a negative value, which poll takes as no time-out. With SIGHUP sent at 10000 and
    // now at 10400, 1600 ms remain until SIGTERM.
    auto atMost = [&timeout](int64_t ms) {
      ms = std::max<int64_t>(ms, 1);
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    if (signalsSent_ == 1) atMost(hangUpAt_ + kTerminateAfterMs - now);
    if (signalsSent_ == 2) atMost(hangUpAt_ + kKillAfterMs - now);
    if (screenBehind_) atMost(lastPresent_ + kPresentEveryMs - now);
    if (const int64_t due = console_.PresentDueInMs(); due >= 0) atMost(due);
    // On a time-out or an interrupted poll no descriptor needs serving; the top of the loop does
    // whatever is due.
    if (poll(fds, count, static_cast<int>(timeout)) <= 0) continue;
    if (wakeIndex >= 0 && fds[wakeIndex].revents != 0) DrainSignalWake();
    if (childIndex >= 0 && fds[childIndex].revents != 0) PumpChild();
    if (callerIndex >= 0) {
      const short seen = fds[callerIndex].revents;
      if (seen & (POLLHUP | POLLRDHUP | POLLERR)) callerGone_ = true;
      // An invalid descriptor would make every later poll return at once, so it is dropped from
      // the set.
      if (seen & POLLNVAL) watchCaller = false;
      if (pumped != nullptr && (seen & POLLIN)) pumped->Pump();
    }
    if (errorIndex >= 0 && fds[errorIndex].revents != 0) errorsOpen = ReadErrors();
  }
  if (childOutputOpen_) {
    // What the child wrote just before it ended still goes to the caller.
    char buffer[kPumpChunk];
    ssize_t got = 0;
    // The descriptor is non-blocking, so this stops when the socket is empty even if another
    // process still holds the far end open.
    while ((got = read(ends_.doorEnd, buffer, sizeof buffer)) > 0) {
      if (!pumped->SendAll({buffer, static_cast<size_t>(got)})) break;
    }
  }
  if (errorsOpen) (void)ReadErrors();
  // Pushes out a last line that ended without a line break; with nothing pending it does nothing.
  TakeErrorBytes("\n", 1);
  console_.Present();
  if (exitFd >= 0) close(exitFd);
  // The raw status from waitpid, to be taken apart with WIFEXITED and its relatives, not an exit
  // code.
  return waitStatus;
}

}  // namespace

int WatchChild(const ChildEnds& ends, const ErrorLineSink& onErrorLine, Console& console) {
  Watch watch(ends, onErrorLine, console);
  return watch.Run();
}

}  // namespace verdax
