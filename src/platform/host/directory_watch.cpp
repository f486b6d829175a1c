#include "platform/host/directory_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/host_factories.h"
#include "platform/signals.h"

namespace verdax {

namespace {

constexpr int kLookWithoutWatchMs = 1000;

}  // namespace

DirectoryWatch::DirectoryWatch(const std::string& directory) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  // A status file is made, rewritten in place and removed at the end. Writes to other files there (the logs) wake it too: cheap.
  if (inotify_add_watch(fd_, directory.c_str(),
                        IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MODIFY) < 0) {
    close(fd_);
    fd_ = -1;
  }
}

void DirectoryWatch::Add(const std::string& directory) {
  if (fd_ >= 0) {
    (void)inotify_add_watch(fd_, directory.c_str(),
                            IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MODIFY);
  }
}

DirectoryWatch::~DirectoryWatch() {
  if (fd_ >= 0) close(fd_);
}

WatchWake DirectoryWatch::Wait(int inputFd, int timeoutMs) {
  if (HangUpSignalled()) return WatchWake::kSignal;
  pollfd fds[3];
  nfds_t count = 0;
  int watchIndex = -1, inputIndex = -1, signalIndex = -1;
  if (fd_ >= 0) {
    watchIndex = static_cast<int>(count);
    fds[count++] = {fd_, POLLIN, 0};
  } else {
    timeoutMs = timeoutMs < 0 ? kLookWithoutWatchMs : std::min(timeoutMs, kLookWithoutWatchMs);
  }
  if (inputFd >= 0) {
    inputIndex = static_cast<int>(count);
    fds[count++] = {inputFd, POLLIN, 0};
  }
  if (SignalWakeDescriptor() >= 0) {
    signalIndex = static_cast<int>(count);
    fds[count++] = {SignalWakeDescriptor(), POLLIN, 0};
  }
  const int ready = poll(fds, count, timeoutMs);
  if (HangUpSignalled()) return WatchWake::kSignal;
  if (ready < 0 && errno == EINTR) return WatchWake::kTimeout;
  if (ready <= 0) return fd_ < 0 ? WatchWake::kChanged : WatchWake::kTimeout;
  if (signalIndex >= 0 && fds[signalIndex].revents != 0) DrainSignalWake();
  if (inputIndex >= 0 && fds[inputIndex].revents != 0) return WatchWake::kInput;
  if (watchIndex >= 0 && fds[watchIndex].revents != 0) {
    char events[4096];
    while (read(fd_, events, sizeof events) > 0) {
    }
    return WatchWake::kChanged;
  }
  return WatchWake::kTimeout;
}

}  // namespace verdax
