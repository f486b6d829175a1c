// Runs the protocol program: no shell, the caller link as its standard input
// and output (pumped through the telnet encoding on a telnet link), its
// standard error on the sysop's terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/host_factories.h"
#include "platform/host_link.h"
#include "platform/program_arguments.h"
#include "platform/signals.h"

namespace verdax {
namespace {

constexpr int16_t kNotFound = 2;
constexpr int16_t kNotExecutable = 5;
constexpr int16_t kBadPath = 64;
constexpr size_t kPumpChunk = 16 * 1024;
constexpr size_t kToChildLimit = 64 * 1024;
constexpr unsigned kCloseRangeCloexec = 1U << 2;  // CLOSE_RANGE_CLOEXEC

// A descriptor made blocking for the child, its flags put back afterwards.
class BlockingForChild {
 public:
  explicit BlockingForChild(int fd) : fd_(fd), flags_(fd >= 0 ? fcntl(fd, F_GETFL) : -1) {
    if (flags_ >= 0) fcntl(fd_, F_SETFL, flags_ & ~O_NONBLOCK);
  }
  ~BlockingForChild() {
    if (flags_ >= 0) fcntl(fd_, F_SETFL, flags_);
  }
  BlockingForChild(const BlockingForChild&) = delete;
  BlockingForChild& operator=(const BlockingForChild&) = delete;

 private:
  int fd_;
  int flags_;
};

int16_t StatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return static_cast<int16_t>(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) return static_cast<int16_t>(256 + WTERMSIG(waitStatus));
  return kNotExecutable;
}

// Whether the file can be started, before any descriptor is touched.
int16_t CheckProgram(const std::string& path, bool script) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENAMETOOLONG) return kBadPath;
    return errno == ENOENT || errno == ENOTDIR ? kNotFound : kNotExecutable;
  }
  if (!S_ISREG(info.st_mode)) return kNotExecutable;
  if (access(path.c_str(), script ? R_OK : X_OK) != 0) return kNotExecutable;
  return 0;
}

[[noreturn]] void StartChild(const std::vector<std::string>& argv, int input, int output,
                             int error, int reportFd) {
  for (const int signalNumber : {SIGPIPE, SIGHUP, SIGTERM, SIGINT, SIGCHLD}) {
    signal(signalNumber, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Copies first, so a source that is itself 0, 1 or 2 is not overwritten early.
  const int copies[3] = {fcntl(input, F_DUPFD_CLOEXEC, 3), fcntl(output, F_DUPFD_CLOEXEC, 3),
                         fcntl(error, F_DUPFD_CLOEXEC, 3)};
  for (int target = 0; target < 3; ++target) dup2(copies[target], target);
  // Nothing else of the door's reaches the program (the report pipe closes at exec).
  syscall(SYS_close_range, 3U, ~0U, kCloseRangeCloexec);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  const int failure = errno;
  [[maybe_unused]] const ssize_t ignored = write(reportFd, &failure, sizeof failure);
  _exit(127);
}

class HostRunner : public ProgramRunner {
 public:
  HostRunner(SerialLink& link, Console& console, FileServices& files)
      : link_(link), console_(console), files_(files) {}

  int16_t RunProgram(std::string_view path, std::string_view tail) override;

 private:
  int16_t Launch(const std::vector<std::string>& argv, StreamLink* stream);
  int WaitForChild(pid_t child, StreamLink* pumped, int doorEnd);

  SerialLink& link_;
  Console& console_;
  FileServices& files_;
};

int16_t HostRunner::RunProgram(std::string_view path, std::string_view tail) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return kBadPath;
  const std::string hostPath = files_.HostPath(path);
  const ProgramCommand command = BuildProgramCommand(hostPath, tail);
  if (const int16_t problem = CheckProgram(hostPath, command.script); problem != 0) return problem;

  auto* hostLink = dynamic_cast<HostLink*>(&link_);
  StreamLink* stream = hostLink != nullptr ? hostLink->Stream() : nullptr;
  const int16_t status = Launch(command.argv, stream);
  console_.Redraw();
  console_.Present();
  return status;
}

int16_t HostRunner::Launch(const std::vector<std::string>& argv, StreamLink* stream) {
  const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  int pair[2] = {-1, -1};
  const bool pumped = stream != nullptr && stream->IsTelnet() && stream->InputDescriptor() >= 0;
  if (pumped && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    if (nullFd >= 0) close(nullFd);
    return kNotExecutable;
  }
  int input = nullFd, output = nullFd;
  if (pumped) {
    input = output = pair[1];
  } else if (stream != nullptr && stream->InputDescriptor() >= 0) {
    input = stream->InputDescriptor();
    output = stream->OutputDescriptor();
  }
  const int terminal = console_.KeyboardDescriptor();
  const int error = terminal >= 0 ? terminal : nullFd;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;
  int16_t status = kNotExecutable;
  {
    BlockingForChild blockingIn(pumped ? -1 : (input != nullFd ? input : -1));
    BlockingForChild blockingOut(pumped || output == input ? -1 : (output != nullFd ? output : -1));
    BlockingForChild blockingErr(error != nullFd ? error : -1);
    const pid_t child = fork();
    if (child == 0) StartChild(argv, input, output, error, report[1]);
    if (report[1] >= 0) close(report[1]);
    if (pair[1] >= 0) close(pair[1]);
    if (child > 0) {
      // The report pipe closes at exec; a number on it is exec's failure.
      int failure = 0;
      ssize_t got = -1;
      do {
        got = report[0] >= 0 ? read(report[0], &failure, sizeof failure) : 0;
      } while (got < 0 && errno == EINTR);
      if (stream != nullptr) stream->SetPassThrough(true);
      const int waitStatus = WaitForChild(child, pumped ? stream : nullptr, pair[0]);
      if (stream != nullptr) stream->SetPassThrough(false);
      if (got == sizeof failure) {
        status = failure == ENOENT || failure == ENOTDIR ? kNotFound : kNotExecutable;
      } else {
        status = StatusOf(waitStatus);
      }
    }
  }
  if (report[0] >= 0) close(report[0]);
  if (pair[0] >= 0) close(pair[0]);
  if (nullFd >= 0) close(nullFd);
  return status;
}

// Sleeps until the child ends, moving bytes between it and a telnet caller
// meanwhile. A hang-up signal is passed on to the child once.
int HostRunner::WaitForChild(pid_t child, StreamLink* pumped, int doorEnd) {
  const int exitFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (doorEnd >= 0) fcntl(doorEnd, F_SETFL, fcntl(doorEnd, F_GETFL) | O_NONBLOCK);
  if (pumped != nullptr) (void)pumped->TakeReceived();  // typed before the program started
  std::string toChild;
  bool childOutputOpen = doorEnd >= 0;
  bool hangUpPassed = false;
  int waitStatus = 0;
  for (;;) {
    const pid_t done = waitpid(child, &waitStatus, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    if (HangUpSignalled() && !hangUpPassed) {
      kill(child, SIGHUP);
      hangUpPassed = true;
    }
    // Sends and carrier checks read the caller too: all of it goes on.
    const bool callerGone = pumped != nullptr && pumped->CarrierLost();
    if (pumped != nullptr) toChild += pumped->TakeReceived();
    if (callerGone && childOutputOpen) {
      // The caller is gone: the child sees its input end.
      shutdown(doorEnd, SHUT_RDWR);
      childOutputOpen = false;
    }
    pollfd fds[5];
    nfds_t count = 0;
    int childIndex = -1, linkIndex = -1;
    if (exitFd >= 0) fds[count++] = {exitFd, POLLIN, 0};
    if (SignalWakeDescriptor() >= 0 && !hangUpPassed) fds[count++] = {SignalWakeDescriptor(), POLLIN, 0};
    if (pumped != nullptr && childOutputOpen) {
      childIndex = static_cast<int>(count);
      const short events = static_cast<short>(POLLIN | (toChild.empty() ? 0 : POLLOUT));
      fds[count++] = {doorEnd, events, 0};
      if (toChild.size() < kToChildLimit) {
        linkIndex = static_cast<int>(count);
        fds[count++] = {pumped->InputDescriptor(), POLLIN, 0};
      }
    }
    // Without a process descriptor the child's end is looked for now and then.
    if (poll(fds, count, exitFd >= 0 ? -1 : 200) <= 0) continue;
    if (childIndex >= 0 && fds[childIndex].revents != 0) {
      char buffer[kPumpChunk];
      const ssize_t got = read(doorEnd, buffer, sizeof buffer);
      if (got > 0) {
        pumped->SendAll({buffer, static_cast<size_t>(got)});
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        childOutputOpen = false;
      }
      if (!toChild.empty()) {
        const ssize_t put = write(doorEnd, toChild.data(), toChild.size());
        if (put > 0) toChild.erase(0, static_cast<size_t>(put));
      }
    }
    if (linkIndex >= 0 && fds[linkIndex].revents != 0) pumped->Pump();
  }
  if (pumped != nullptr && childOutputOpen) {
    // What the child wrote just before it ended still goes to the caller.
    char buffer[kPumpChunk];
    ssize_t got = 0;
    while ((got = read(doorEnd, buffer, sizeof buffer)) > 0) {
      if (!pumped->SendAll({buffer, static_cast<size_t>(got)})) break;
    }
  }
  if (exitFd >= 0) close(exitFd);
  return waitStatus;
}

}  // namespace

std::unique_ptr<ProgramRunner> MakeHostRunner(SerialLink& link, Console& console,
                                              FileServices& files) {
  return std::make_unique<HostRunner>(link, console, files);
}

}  // namespace verdax
