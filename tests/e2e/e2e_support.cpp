/*
 * Starts the real door in a child process and plays its caller over a pty. The constructor builds
 * the environment, forks and execs; ReadUntil, Write and WaitForScreen then drive the call, and
 * WaitExit reaps the child. Waits go through ReadSome in short slices, which keeps draining the
 * door's output into received_ while a deadline runs. The free functions run helper programs, read
 * strace output and set up the sample board, which must be ready before a DoorProcess is made on
 * it.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "steady_ms.h"

namespace verdax::e2e {
namespace {

using verdax::testing::NowMs;


}  // namespace


// Everything the child needs, strings and pointer arrays alike, is built before the fork, so that
// the child has only descriptors and its directory to set up before execve.
DoorProcess::DoorProcess(const Board& board, DoorOptions options) : board_(board) {
  std::map<std::string, std::string> environment;
  // Only these three pass from the test's own environment, so a VERDAX_ setting in the developer's
  // shell cannot change a run.
  for (const char* name : {"PATH", "HOME", "LANG"}) {
    if (const char* value = getenv(name)) environment[name] = value;
  }
  // The run's private directory goes inside the board, so a door the
  // teardown had to kill leaves nothing behind in /tmp.
  const auto privateRoot = board.path() / ".tmp";
  std::filesystem::create_directories(privateRoot);
  environment["TMPDIR"] = privateRoot.string();
  environment["VERDAX_CONSOLE"] = "none";
  environment["VERDAX_SCREEN_DUMP"] = (board.path() / ".screen").string();
  if (options.caller != CallerSide::kNone) {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    // Close-on-exec keeps other programs a test starts from holding the pty. With a stray copy of
    // the master open, CloseCaller would not hang up the line.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // A full pty then makes write fail with EAGAIN, and Write can turn to reading instead of
    // blocking against a door that is itself blocked on output.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    slavePath_ = name;
    environment["VERDAX_COM1"] = options.caller == CallerSide::kPty ? slavePath_ : "stdio";
  }
  // A sanitized build's leak check cannot run under a tracer: it would fail every end.
  if (options.traceOpens) environment["ASAN_OPTIONS"] = "detect_leaks=0";
  // Applied last, so a test's settings win over the defaults above. An empty value removes the
  // variable: VERDAX_COM1 set to "" leaves the door with no such setting.
  for (const auto& [name, value] : options.environment) {
    if (value.empty()) {
      environment.erase(name);
    } else {
      environment[name] = value;
    }
  }
  // Looked up after the overrides, so that ScreenDump reads the file the door was told to write.
  if (const auto dump = environment.find("VERDAX_SCREEN_DUMP"); dump != environment.end())
    dumpPath_ = dump->second;
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<std::string> argv = {VERDAX_BINARY_DIR "/verdax"};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  traced_ = options.traceOpens;
  if (traced_) argv = TracingOpens((board.path() / ".opens").string(), std::move(argv));
  // These point into argv and entries, which must not change from here to execve.
  std::vector<char*> args, env;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  for (auto& entry : entries) env.push_back(entry.data());
  env.push_back(nullptr);
  const std::string errorPath = (board.path() / ".stderr").string();
  const std::string directory = board.path().string();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A new session has no controlling terminal, which TIOCSCTTY below needs in order to give it
    // the pty.
    setsid();
    if (chdir(directory.c_str()) != 0) _exit(126);
    // Here standard error goes to the pty as well, so no .stderr file is made for this kind of
    // caller.
    if (options.caller == CallerSide::kStdioPty) {
      ioctl(slave_, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) dup2(slave_, fd);
    } else {
      const int nullFd = open("/dev/null", O_RDWR);
      const int errorFd = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(nullFd, 0);
      dup2(nullFd, 1);
      dup2(errorFd, 2);
    }
    int firstToClose = 3;
    if (options.inheritedDescriptor >= 0) {
      // The door gets the socket as descriptor 3, whatever its number was here. dup2 clears
      // close-on-exec on the copy, but a socket already at 3 is not copied, so the flag is cleared
      // by hand.
      if (options.inheritedDescriptor != 3) dup2(options.inheritedDescriptor, 3);
      fcntl(3, F_SETFD, 0);
      firstToClose = 4;
    }
    // Leaves the door only the descriptors meant for it, not those the test process happens to
    // have open.
    for (int fd = firstToClose; fd < 1024; ++fd) close(fd);
    // An ignored signal stays ignored across execve, so the default is put back.
    signal(SIGPIPE, SIG_DFL);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  // The slave stays open here, so the master never reads a hang-up before
  // the door has opened its side.
}

DoorProcess::~DoorProcess() {
  // Once exitStatus_ is set the child has been reaped and its pid may belong to another process,
  // so it must not be signalled.
  if (pid_ > 0 && !exitStatus_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  CloseCaller();
  if (slave_ >= 0) close(slave_);
}

// Returns true only when bytes were added to received_. With no master it sleeps the whole wait,
// so loops calling it keep their pace.
bool DoorProcess::ReadSome(int waitMs) {
  if (master_ < 0) {
    poll(nullptr, 0, waitMs);
    return false;
  }
  pollfd fd = {master_, POLLIN, 0};
  if (poll(&fd, 1, waitMs) <= 0) return false;
  char buffer[4096];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got > 0) {
    received_.append(buffer, static_cast<size_t>(got));
    return true;
  }
  // No side of the pty open (EIO): nothing will come, but do not spin.
  poll(nullptr, 0, std::min(waitMs, 20));
  return false;
}

// The search starts after the previous match, so waiting for the prompt twice needs two prompts.
// Text that came earlier but was not yet passed still counts.
bool DoorProcess::ReadUntil(std::string_view needle, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    const size_t at = received_.find(needle, searchFrom_);
    if (at != std::string::npos) {
      searchFrom_ = at + needle.size();
      return true;
    }
    const int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    ReadSome(static_cast<int>(std::min<int64_t>(left, 50)));
  }
}

void DoorProcess::ReadFor(int ms) {
  const int64_t deadline = NowMs() + ms;
  for (int64_t left = ms; left > 0; left = deadline - NowMs()) {
    ReadSome(static_cast<int>(std::min<int64_t>(left, 50)));
  }
}

// Gives up after 5 seconds; false means that some of the bytes may already have gone out.
bool DoorProcess::Write(std::string_view bytes) {
  const int64_t deadline = NowMs() + 5000;
  while (!bytes.empty() && master_ >= 0 && NowMs() < deadline) {
    const ssize_t put = write(master_, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<size_t>(put));
    } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    } else {
      ReadSome(10);  // the door may be waiting for its output to be taken
    }
  }
  return bytes.empty();
}

void DoorProcess::CloseCaller() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void DoorProcess::Signal(int signalNumber) const {
  if (pid_ > 0 && !exitStatus_) kill(pid_, signalNumber);
}

// Gives the exit code, or 256 plus the signal number, so a door killed by SIGKILL (9) gives 265
// and cannot be taken for an exit. Empty at the time limit, and a later call may go on waiting.
// Once known, the status is kept and returned at once.
std::optional<int> DoorProcess::WaitExit(int timeoutMs, bool takeOutput) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (!exitStatus_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
      break;
    }
    if (NowMs() >= deadline) break;
    if (takeOutput) {
      ReadSome(10);  // keep taking the door's output so it never blocks on it
    } else {
      poll(nullptr, 0, 10);
    }
  }
  return exitStatus_;
}

namespace {
// State letter and CPU ticks used so far, from /proc/PID/stat.
bool ProcessState(pid_t pid, char& state, long long& cpuTicks) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The program's name stands in parentheses and may itself hold spaces or a ")", so fields are
  // counted from the last one. values[0] is then field 3 of the line, the state, and values[11]
  // and values[12] are fields 14 and 15, user and system time.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  std::vector<std::string> values;
  while (fields >> field) values.push_back(field);
  if (values.size() < 13) return false;
  state = values[0].empty() ? '?' : values[0][0];
  cpuTicks = std::stoll(values[11]) + std::stoll(values[12]);
  return true;
}
}  // namespace

// Finding the text is not enough: the door must also have settled before the same deadline, or
// what the test types next could be dropped.
bool DoorProcess::WaitForScreen(std::string_view text, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    if (ScreenDump().find(text) != std::string::npos && WaitUntilAsleep(deadline)) return true;
    if (NowMs() >= deadline) return false;
    ReadSome(20);
  }
}

// The dump shows what the door drew before it last slept; the door reads
// the caller only once it sleeps in its input wait (a line read first drops
// what was typed ahead). So: asleep, with neither its CPU time nor its
// screen moving, for a little while.
bool DoorProcess::WaitUntilAsleep(int64_t deadline) {
  constexpr int kSettleMs = 60;
  std::string lastScreen = ScreenDump();
  // No real count is -1, so the first pass always counts as movement and starts the quiet time
  // afresh.
  long long lastCpu = -1;
  int64_t quietSince = NowMs();
  while (NowMs() < deadline) {
    char state = '?';
    long long cpu = 0;
    if (!ProcessState(DoorPid(), state, cpu)) return true;  // gone: nothing left to wait for
    const std::string screen = ScreenDump();
    // Any change restarts the 60 ms. The CPU time shows a door that woke and slept again between
    // two looks without drawing.
    if (state != 'S' || cpu != lastCpu || screen != lastScreen) {
      lastCpu = cpu;
      lastScreen = screen;
      quietSince = NowMs();
    } else if (NowMs() - quietSince >= kSettleMs) {
      return true;
    }
    ReadSome(10);
  }
  return false;
}

// A dump not yet written reads as empty, so callers that poll simply look again.
std::string DoorProcess::ScreenDump() const {
  std::ifstream in(dumpPath_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string DoorProcess::StandardError() const { return board_.Read(".stderr"); }

std::string DoorProcess::OpenTrace() const { return board_.Read(".opens"); }

// Under strace, pid_ is the tracer and the door is its first child. Until that child exists the
// tracer's own pid is returned.
pid_t DoorProcess::DoorPid() const {
  if (!traced_) return pid_;
  std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) +
                         "/children");
  pid_t child = -1;
  return children >> child ? child : pid_;
}

// The -o file keeps the trace apart from the door's standard error, which tests compare. -f
// follows child processes too, and --seccomp-bpf depends on it.
std::vector<std::string> TracingOpens(const std::string& traceFile, std::vector<std::string> argv) {
  std::vector<std::string> traced = {"/usr/bin/strace", "-f", "--seccomp-bpf", "-qq", "-e",
                                     "trace=open,openat,openat2,creat", "-o", traceFile};
  traced.insert(traced.end(), argv.begin(), argv.end());
  return traced;
}

// Takes the first quoted string after "open": the line openat(AT_FDCWD, "/dev/pts/3", O_RDWR) = 5
// gives /dev/pts/3. The result is not looked at, so a failed open counts as well.
std::vector<std::string> OpenedTerminals(const std::string& trace) {
  std::vector<std::string> paths;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find("open");
    const size_t quote = line.find('"', open == std::string::npos ? line.size() : open);
    if (quote == std::string::npos) continue;
    const size_t end = line.find('"', quote + 1);
    if (end == std::string::npos) continue;
    const std::string path = line.substr(quote + 1, end - quote - 1);
    if (path.starts_with("/dev/tty") || path.starts_with("/dev/pts")) paths.push_back(path);
  }
  return paths;
}

// Reports as DoorProcess::WaitExit does, but a child that outlasts the limit is killed, reaped and
// reported as -1.
int WaitChild(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    poll(nullptr, 0, 20);
  }
}

// execv does no PATH search, so argv[0] has to be a path. A child ended by a signal gives -1, a
// missing directory 126 and a program that cannot be run 127.
int RunQuietly(const std::vector<std::string>& argv, const std::filesystem::path& directory) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    const int nullFd = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(nullFd, fd);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Only standard output is collected; a command that wants its errors seen must redirect them with
// 2>&1.
CommandResult RunShell(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) result.output.append(chunk, n);
  const int status = pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The copy comes first, since the later steps read catalogue.txt and DOOR.SYS from the board and
// run vxsetup in it. The first failure stops the work and leaves the board partly made; problem
// may be null.
bool PrepareSampleBoard(const Board& board, std::string* problem) {
  auto fail = [&](const std::string& why) {
    if (problem != nullptr) *problem = why;
    return false;
  };
  const std::filesystem::path source = VERDAX_SOURCE_DIR "/examples/board";
  const std::string vxsetup = VERDAX_BINARY_DIR "/vxsetup";
  if (access(vxsetup.c_str(), X_OK) != 0) return fail("vxsetup is not built");
  std::error_code error;
  std::filesystem::copy(source, board.path(), std::filesystem::copy_options::recursive |
                                                  std::filesystem::copy_options::overwrite_existing,
                        error);
  if (error) return fail("cannot copy the sample board: " + error.message());
  // The catalogue source: FILE | LEVEL | FORCED | DESCRIPTION, # for comments.
  std::istringstream lines(board.Read("catalogue.txt"));
  // For text of blanks alone the first erase empties the string; the second then gets npos + 1,
  // which is 0, and does nothing.
  auto trim = [](std::string text) {
    text.erase(0, text.find_first_not_of(" \t\r"));
    text.erase(text.find_last_not_of(" \t\r") + 1);
    return text;
  };
  for (std::string line; std::getline(lines, line);) {
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '|');) fields.push_back(trim(field));
    // "A.TXT | 10 | Y | Notes" adds A.TXT at level 10 as a forced file. A line with fewer than
    // four fields is skipped without an error, and an empty level counts as 0.
    if (fields.size() < 4) continue;
    std::vector<std::string> argv = {vxsetup, "files", "add", fields[0], "--desc", fields[3],
                                     "--level", fields[1].empty() ? "0" : fields[1]};
    if (fields[2] == "Y") argv.push_back("--forced");
    if (RunQuietly(argv, board.path()) != 0) return fail("vxsetup files add " + fields[0] + " failed");
  }
  if (RunQuietly({vxsetup, "screens", "build", VERDAX_SOURCE_DIR "/screens"}, board.path()) != 0) {
    return fail("vxsetup screens build failed");
  }
  std::string doorSys = board.Read("DOOR.SYS");
  // Port 0 means a local logon in DOOR.SYS; COM1: has the door use the link in VERDAX_COM1.
  if (doorSys.starts_with("COM0:")) doorSys.replace(0, 5, "COM1:");
  board.Write("DOOR.SYS", doorSys);
  return true;
}

}  // namespace verdax::e2e
