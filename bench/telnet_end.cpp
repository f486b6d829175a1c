/*
 * Carries a telnet connection through two strings: the libtelnet callback puts decoded input in
 * data_ and encoded output in out_. Sending only queues; bytes move when Pump or Relay works the
 * non-blocking socket. Callers first talk with Send and ReadUntil, then may hand the connection to
 * Relay, which empties data_ and uses it as a queue toward the local stream. Once the socket ends
 * or fails, gone_ is set and stays set.
 */
#include "telnet_end.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "bench_door.h"

namespace verdax::bench {
namespace {

// Each entry holds the option, our own answer and what we ask of the peer; -1 ends the table. This
// end refuses to echo but lets the peer do so.
const telnet_telopt_t kClientOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {-1, 0, 0}};
const telnet_telopt_t kServerOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0}};

constexpr size_t kChunk = 64 * 1024;

}  // namespace

TelnetEnd::TelnetEnd(int socketFd, bool server) : fd_(socketFd) {
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  // The callback gets this pointer, so the object must stay at one address. The server's offers
  // below land in out_ and wait there for the first Pump or Relay.
  telnet_ = telnet_init(server ? kServerOptions : kClientOptions, &TelnetEnd::Event, 0, this);
  if (server) {
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  }
}

// The socket stays open; closing it is left to whoever passed it in.
TelnetEnd::~TelnetEnd() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetEnd::Event(telnet_t*, telnet_event_t* event, void* self) {
  auto* end = static_cast<TelnetEnd*>(self);
  if (event->type == TELNET_EV_DATA) end->data_.append(event->data.buffer, event->data.size);
  if (event->type == TELNET_EV_SEND) end->out_.append(event->data.buffer, event->data.size);
}

void TelnetEnd::Send(std::string_view bytes) { telnet_send(telnet_, bytes.data(), bytes.size()); }

bool TelnetEnd::Pump(int waitMs) {
  if (gone_) return false;
  pollfd fd{fd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
  poll(&fd, 1, waitMs);
  if (!out_.empty()) {
    ssize_t n = write(fd_, out_.data(), out_.size());
    if (n > 0) out_.erase(0, static_cast<size_t>(n));
    if (n < 0 && errno != EAGAIN && errno != EINTR) gone_ = true;
  }
  char buffer[kChunk];
  ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n > 0) telnet_recv(telnet_, buffer, static_cast<size_t>(n));
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) gone_ = true;
  return !gone_;
}

bool TelnetEnd::ReadUntil(std::string_view needle, int timeoutMs) {
  const int64_t deadline = NowNs() + int64_t{timeoutMs} * 1'000'000;
  for (;;) {
    // searchFrom_ moves only on a match, so a needle split over two reads is still found, and text
    // already received is searched before any waiting.
    size_t at = data_.find(needle, searchFrom_);
    if (at != std::string::npos) {
      searchFrom_ = at + needle.size();
      return true;
    }
    const int64_t left = (deadline - NowNs()) / 1'000'000;
    if (left <= 0 || !Pump(static_cast<int>(left))) return false;
  }
}

int TelnetEnd::Relay(int localFd, int childPid, int timeoutMs) {
  fcntl(localFd, F_SETFL, fcntl(localFd, F_GETFL) | O_NONBLOCK);
  data_.clear();
  searchFrom_ = 0;
  const int64_t deadline = NowNs() + int64_t{timeoutMs} * 1'000'000;
  bool localOpen = true;
  bool endShown = false;
  int exitCode = -2;
  char buffer[kChunk];
  while (NowNs() < deadline) {
    if (childPid <= 0 && (out_.empty() || gone_)) return exitCode;
    if (gone_ && data_.empty() && !endShown) {
      // The peer is done and what it sent is through: the local side sees the end.
      shutdown(localFd, SHUT_WR);
      endShown = true;
    }
    pollfd fds[2] = {
        {fd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0},
        {localFd, static_cast<short>((localOpen ? POLLIN : 0) | (data_.empty() ? 0 : POLLOUT)), 0}};
    // A full buffer toward one side stops reading from the other until it drains.
    if (out_.size() > 4 * kChunk) fds[1].events &= ~POLLIN;
    if (data_.size() > 4 * kChunk) fds[0].events &= ~POLLIN;
    if (gone_) fds[0].fd = -1;
    // Waits 100 ms at most, so the child's end and the deadline are noticed on a quiet line.
    poll(fds, 2, 100);
    if (!data_.empty()) {
      ssize_t n = write(localFd, data_.data(), data_.size());
      if (n > 0) data_.erase(0, static_cast<size_t>(n));
      // The local side takes no more input; bytes kept here could never drain and would end up
      // blocking reads from the peer.
      if (n < 0 && errno == EPIPE) data_.clear();
    }
    if (!out_.empty()) {
      ssize_t n = write(fd_, out_.data(), out_.size());
      if (n > 0) out_.erase(0, static_cast<size_t>(n));
      if (n < 0 && errno != EAGAIN && errno != EINTR) gone_ = true;
    }
    // Tests the requested events, not the returned ones, so the limit above also holds back this
    // read; with nothing to read it gets EAGAIN.
    if (!gone_ && (fds[0].events & POLLIN) != 0) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) telnet_recv(telnet_, buffer, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) gone_ = true;
    }
    if (localOpen && (fds[1].events & POLLIN) != 0) {
      ssize_t n = read(localFd, buffer, sizeof buffer);
      if (n > 0) Send(std::string_view(buffer, static_cast<size_t>(n)));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) localOpen = false;
    }
    if (childPid > 0) {
      int status = 0;
      if (waitpid(childPid, &status, WNOHANG) == childPid) {
        childPid = -1;
        // Exit codes end at 255, so a signal stands apart: signal 9 gives 265.
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
        // Whatever the child wrote before it ended is still to be read.
        for (ssize_t n; (n = read(localFd, buffer, sizeof buffer)) > 0;)
          Send(std::string_view(buffer, static_cast<size_t>(n)));
        localOpen = false;
      }
    }
  }
  // Time ran out: a child still running is neither stopped nor reaped here.
  return -1;
}

}  // namespace verdax::bench
