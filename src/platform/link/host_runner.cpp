// Runs the protocol program: no shell, in a process group of its own, a
// socket pair as its standard input and output that the door relays to and
// from the caller link (through the telnet encoding on a telnet link), its
// standard error to the door or the sysop's terminal, and no other
// descriptor of the door's.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/link/child_watch.h"
#include "platform/host_factories.h"
#include "platform/link/host_link.h"
#include "platform/link/program_arguments.h"
#include "platform/signals.h"

namespace verdax {
namespace {

constexpr int16_t kNotFound = 2;
constexpr int16_t kNotExecutable = 5;
constexpr int16_t kBadPath = 64;
// Where the descriptor loop stops when close_range is missing (before Linux 5.9).
constexpr int kHighestDescriptorClosed = 1 << 16;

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

// Every descriptor from first up closed, the board's too (ENiGMA½ leaves a
// pipe on 251): they are the door's, not the program's.
void CloseFrom(int first) {
  if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) return;
  rlimit limit{};
  int highest = kHighestDescriptorClosed;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(highest))
    highest = static_cast<int>(limit.rlim_cur);
  for (int fd = first; fd < highest; ++fd) close(fd);
}

[[noreturn]] void StartChild(const std::vector<std::string>& argv, int input, int output,
                             int error, int reportFd, pid_t door) {
  // A door killed outright takes its program along: nothing else would ever
  // end one that ignores the hang-up.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != door) _exit(127);
  for (const int signalNumber : {SIGPIPE, SIGHUP, SIGTERM, SIGINT, SIGCHLD, SIGTTOU, SIGTTIN, SIGTSTP}) {
    signal(signalNumber, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Its own group, so the signals after a hang-up reach what it starts too.
  setpgid(0, 0);
  // Copies first, so a source that is itself 0, 1, 2 or 3 is not overwritten early.
  const int copies[4] = {fcntl(input, F_DUPFD_CLOEXEC, 4), fcntl(output, F_DUPFD_CLOEXEC, 4),
                         fcntl(error, F_DUPFD_CLOEXEC, 4),
                         reportFd >= 0 ? fcntl(reportFd, F_DUPFD_CLOEXEC, 4) : -1};
  for (int target = 0; target < 3; ++target) dup2(copies[target], target);
  // The report pipe stays as 3 until exec closes it; nothing else goes along.
  int report = -1;
  if (copies[3] >= 0 && dup2(copies[3], 3) == 3) {
    fcntl(3, F_SETFD, FD_CLOEXEC);
    report = 3;
  }
  CloseFrom(report == 3 ? 4 : 3);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  const int failure = errno;
  if (report >= 0) {
    [[maybe_unused]] const ssize_t ignored = write(report, &failure, sizeof failure);
  }
  _exit(127);
}

class HostRunner : public ProgramRunner {
 public:
  HostRunner(SerialLink& link, Console& console, FileServices& files)
      : link_(link), console_(console), files_(files) {}

  int16_t RunWatched(std::string_view path, std::string_view tail,
                     const ProgramWatch& watch) override;
  int64_t HeldForCaller() const override { return report_.heldForCaller; }
  bool LastRunStalled() const override { return report_.stalled; }

 private:
  int16_t Launch(const std::vector<std::string>& argv, StreamLink* stream,
                 const ProgramWatch& watch);

  SerialLink& link_;
  Console& console_;
  FileServices& files_;
  WatchReport report_;
};

int16_t HostRunner::RunWatched(std::string_view path, std::string_view tail,
                               const ProgramWatch& watch) {
  report_ = WatchReport{};
  if (path.empty() || path.find('\0') != std::string_view::npos) return kBadPath;
  const std::string hostPath = files_.HostPath(path);
  const ProgramCommand command = BuildProgramCommand(hostPath, tail);
  if (const int16_t problem = CheckProgram(hostPath, command.script); problem != 0) return problem;

  auto* hostLink = dynamic_cast<HostLink*>(&link_);
  StreamLink* stream = hostLink != nullptr ? hostLink->Stream() : nullptr;
  const int16_t status = Launch(command.argv, stream, watch);
  console_.Redraw();
  console_.Present();
  return status;
}

int16_t HostRunner::Launch(const std::vector<std::string>& argv, StreamLink* stream,
                           const ProgramWatch& watch) {
  const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  int pair[2] = {-1, -1};
  // Every link is relayed: the program's flushes and line settings then act
  // on a socket of its own, never on the caller's line (a flushed pty loses
  // what the caller has not read yet), and the door sees every byte go.
  const bool relayed =
      stream != nullptr && stream->InputDescriptor() >= 0 && stream->OutputDescriptor() >= 0;
  if (relayed && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    if (nullFd >= 0) close(nullFd);
    return kNotExecutable;
  }
  for (const int end : pair) {
    // Small, so what the program reports as sent stays near what reached the line.
    if (end < 0) continue;
    setsockopt(end, SOL_SOCKET, SO_SNDBUF, &kRelaySocketBuffer, sizeof kRelaySocketBuffer);
    setsockopt(end, SOL_SOCKET, SO_RCVBUF, &kRelaySocketBuffer, sizeof kRelaySocketBuffer);
  }
  const int input = relayed ? pair[1] : nullFd;
  int errors[2] = {-1, -1};
  if (watch.onErrorLine && pipe2(errors, O_CLOEXEC) != 0) errors[0] = errors[1] = -1;
  const int terminal = console_.KeyboardDescriptor();
  const int error = errors[1] >= 0 ? errors[1] : terminal >= 0 ? terminal : nullFd;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;
  int16_t status = kNotExecutable;
  {
    BlockingForChild blockingErr(error == terminal ? terminal : -1);
    const pid_t door = getpid();
    const pid_t child = fork();
    if (child == 0) StartChild(argv, input, input, error, report[1], door);
    if (report[1] >= 0) close(report[1]);
    if (pair[1] >= 0) close(pair[1]);
    if (errors[1] >= 0) close(errors[1]);
    if (child > 0) {
      setpgid(child, child);  // also here, so no signal can miss the group
      // The report pipe closes at exec; a number on it is exec's failure.
      int failure = 0;
      ssize_t got = -1;
      do {
        got = report[0] >= 0 ? read(report[0], &failure, sizeof failure) : 0;
      } while (got < 0 && errno == EINTR);
      if (stream != nullptr) {
        stream->SetPassThrough(true);
        stream->SetRelayed(true);
      }
      ChildEnds ends;
      ends.child = child;
      ends.relayed = relayed ? stream : nullptr;
      ends.doorEnd = pair[0];
      ends.errorLines = errors[0];
      const int waitStatus = WatchChild(ends, watch, console_, report_);
      if (stream != nullptr) {
        stream->SetRelayed(false);
        stream->SetPassThrough(false);
      }
      if (got == sizeof failure) {
        status = failure == ENOENT || failure == ENOTDIR ? kNotFound : kNotExecutable;
      } else {
        status = StatusOf(waitStatus);
      }
    }
  }
  if (report[0] >= 0) close(report[0]);
  if (pair[0] >= 0) close(pair[0]);
  if (errors[0] >= 0) close(errors[0]);
  if (nullFd >= 0) close(nullFd);
  return status;
}

}  // namespace

std::unique_ptr<ProgramRunner> MakeHostRunner(SerialLink& link, Console& console,
                                              FileServices& files) {
  return std::make_unique<HostRunner>(link, console, files);
}

}  // namespace verdax
