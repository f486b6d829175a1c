/*
 * Plays the caller's end of a telnet line over a non-blocking socket. Pump writes the encoded
 * bytes waiting in out_, reads what the door sent and gives it to libtelnet, which calls Event
 * with the decoded data and with bytes to send. ReadUntil pumps until a text turns up past
 * searchFrom_. ReceiveWithRz hands rz what lies past that same mark, so wait for the text just
 * before the transfer first.
 */
#include "telnet_caller.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "steady_ms.h"

namespace verdax::e2e {
namespace {

// Each row holds an option, this side's answer and what is asked of the door: both may go binary,
// but the echo is left to the door. The -1 row ends the table.
const telnet_telopt_t kOptions[] = {{TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                    {-1, 0, 0}};

using verdax::testing::NowMs;

bool Transient(ssize_t n) { return n < 0 && (errno == EAGAIN || errno == EINTR); }

}  // namespace

TelnetCaller::TelnetCaller(int socketFd) : fd_(socketFd) {
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  // libtelnet keeps this pointer for Event, so the object must stay at one address.
  telnet_ = telnet_init(kOptions, &TelnetCaller::Event, 0, this);
}

TelnetCaller::~TelnetCaller() {
  Close();
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetCaller::Close() {
  if (fd_ >= 0) close(fd_);
  // The destructor calls Close again: -1 keeps it from closing a number that may by then belong to
  // another descriptor.
  fd_ = -1;
  gone_ = true;
}

void TelnetCaller::Event(telnet_t*, telnet_event_t* event, void* self) {
  auto* caller = static_cast<TelnetCaller*>(self);
  if (event->type == TELNET_EV_DATA) {
    std::string& to = caller->relaying_ ? caller->toRz_ : caller->data_;
    to.append(event->data.buffer, event->data.size);
    // File data must not reach the terminal while rz runs, or its answers would get into the
    // ZMODEM stream.
    if (caller->terminal_ != nullptr && !caller->relaying_)
      caller->terminal_->Feed({event->data.buffer, event->data.size});
  }
  if (event->type == TELNET_EV_SEND) caller->out_.append(event->data.buffer, event->data.size);
}

void TelnetCaller::Send(std::string_view bytes) {
  telnet_send(telnet_, bytes.data(), bytes.size());
  Pump(0);
}

bool TelnetCaller::Pump(int waitMs) {
  if (gone_) return false;
  // POLLOUT is asked for only with bytes waiting; a writable socket would otherwise end each poll
  // at once.
  pollfd fd{fd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
  poll(&fd, 1, waitMs);
  if (!out_.empty()) {
    const ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (n > 0) out_.erase(0, static_cast<size_t>(n));
    if (n < 0 && !Transient(n)) gone_ = true;
  }
  char buffer[16384];
  const ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n > 0) telnet_recv(telnet_, buffer, static_cast<size_t>(n));
  if (terminal_ != nullptr) {
    const std::string replies = terminal_->TakeReplies();
    // This only queues the answers in out_; the next Pump sends them.
    if (!replies.empty()) telnet_send(telnet_, replies.data(), replies.size());
  }
  if (n == 0 || (n < 0 && !Transient(n))) gone_ = true;
  return !gone_;
}

bool TelnetCaller::ReadUntil(std::string_view needle, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    const size_t at = data_.find(needle, searchFrom_);
    if (at != std::string::npos) {
      searchFrom_ = at + needle.size();
      return true;
    }
    const int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    // The Pump that finds the door gone may have read its last bytes too, hence one more search.
    if (!Pump(static_cast<int>(left < 50 ? left : 50)) && gone_) {
      return data_.find(needle, searchFrom_) != std::string::npos;
    }
  }
}

int TelnetCaller::ReceiveWithRz(const std::filesystem::path& directory, int timeoutMs) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
  const pid_t rz = fork();
  if (rz == 0) {
    dup2(pair[1], 0);
    dup2(pair[1], 1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    // Drops rz's copies of the caller's socket and of both pair ends; holding pair[0] would keep
    // its own input from ever ending.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (chdir(directory.c_str()) != 0) _exit(120);
    signal(SIGPIPE, SIG_DFL);
    execl("/usr/bin/rz", "rz", "-b", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pair[1]);
  const int local = pair[0];
  fcntl(local, F_SETFL, fcntl(local, F_GETFL) | O_NONBLOCK);
  relaying_ = true;
  // What arrived after the last match is the transfer's start.
  toRz_ = data_.substr(searchFrom_);
  data_.resize(searchFrom_);

  const int64_t deadline = NowMs() + timeoutMs;
  int exitCode = -1;
  char buffer[16384];
  while (NowMs() < deadline) {
    pollfd fds[2] = {
        {gone_ ? -1 : fd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0},
        {local, static_cast<short>(POLLIN | (toRz_.empty() ? 0 : POLLOUT)), 0}};
    poll(fds, 2, 50);
    if (!toRz_.empty()) {
      const ssize_t n = send(local, toRz_.data(), toRz_.size(), MSG_NOSIGNAL);
      if (n > 0) toRz_.erase(0, static_cast<size_t>(n));
      if (n < 0 && !Transient(n)) toRz_.clear();
    }
    const ssize_t got = read(local, buffer, sizeof buffer);
    if (got > 0) telnet_send(telnet_, buffer, static_cast<size_t>(got));
    Pump(0);
    int status = 0;
    if (waitpid(rz, &status, WNOHANG) == rz) {
      // Death by a signal cannot pass for an exit code: SIGKILL (9) gives 265, above the highest
      // code, 255.
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
      // rz's last bytes can still be in the socket pair after it has ended.
      for (ssize_t n; (n = read(local, buffer, sizeof buffer)) > 0;)
        telnet_send(telnet_, buffer, static_cast<size_t>(n));
      Pump(0);
      break;
    }
  }
  if (exitCode == -1) {
    kill(rz, SIGKILL);
    waitpid(rz, nullptr, 0);
  }
  close(local);
  relaying_ = false;
  // Set before the leftover is added, so the next ReadUntil searches it.
  searchFrom_ = data_.size();
  data_ += toRz_;  // what came after rz ended is the door's again
  toRz_.clear();
  return exitCode;
}

}  // namespace verdax::e2e
