/*
 * Starts a door program as a child process, on a fresh pseudo-terminal or a given link, plays its
 * caller and reads its costs from /proc. Bytes from the line collect in one buffer, and a search
 * position moves past each match so that old output is not matched twice. The timed reads and the
 * wait for the child turn their limit into a deadline on the monotonic clock. The caller's end is
 * closed before the child is waited for, because that hang-up tells the door to leave.
 */
#include "bench_door.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace verdax::bench {

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// readlink adds no terminator, so its return value sets the length. From /opt/b/door_bench, the
// name floor_door gives /opt/b/floor_door; if the link can't be read, the name comes back alone.
std::string BenchProgram(const std::string& name) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + name;
}

DoorSetup OnOwnNode(const DoorSetup& setup, int n) {
  if (n == 0) return setup;
  namespace fs = std::filesystem;
  DoorSetup own = setup;
  own.board = setup.tmpDir + "/node-boards/" + std::to_string(n);
  // A copy that exists is used as it stands, so later rounds with the same n skip the copying.
  if (fs::exists(own.board)) return own;
  fs::create_directories(own.board);
  for (const fs::directory_entry& entry : fs::directory_iterator(setup.board)) {
    const std::string name = entry.path().filename().string();
    // Node files (and a door's new one about to be renamed into place) are the
    // running door's own; one that goes while it is copied is not missed.
    if (name.find("verdax-node") != std::string::npos || name == "verdax.log") continue;
    std::error_code gone;
    fs::copy(entry.path(), fs::path(own.board) / entry.path().filename(),
             fs::copy_options::recursive, gone);
  }
  return own;
}

Door::Door(const DoorSetup& setup, const std::string& link) {
  std::string com1 = link;
  if (link.empty()) {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    // Close-on-exec keeps both ends out of the doors. A door holding a copy of the master would
    // keep the line up after the caller closes it.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // ReadAvailable reads until EAGAIN, so a blocking master would stall it.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    com1 = name;
  }
  std::vector<std::string> env = {"PATH=" + setup.binDir + ":/usr/bin:/bin",
                                  "HOME=" + setup.tmpDir, "TMPDIR=" + setup.tmpDir,
                                  "VERDAX_CONSOLE=none", "VERDAX_COM1=" + com1};
  // The door gets just this list, as execve passes on nothing of the benchmark's own environment.
  env.insert(env.end(), setup.env.begin(), setup.env.end());
  pid_ = fork();
  if (pid_ == 0) {
    setsid();  // no controlling terminal: the pty is the caller's line only
    // The change of directory comes before execve, so a relative doorBinary is looked up from the
    // board. Exit code 120 means that chdir failed, 127 that execve did.
    if (chdir(setup.board.c_str()) != 0) _exit(120);
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(setup.doorBinary.c_str()), nullptr};
    execve(setup.doorBinary.c_str(), argv, envp.data());
    _exit(127);
  }
}

Door::~Door() {
  if (pid_ > 0 && !exited_) HangUp(3000);
  if (master_ >= 0) close(master_);
  ReleaseSlave();
}

void Door::ReleaseSlave() {
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

bool Door::ReadAvailable() {
  if (master_ < 0) return false;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      received_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    // On Linux the master reads EIO once no slave is open, which gives false here; bytes already
    // appended stay in received_.
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }
}

bool Door::ReadUntil(std::string_view needle, int timeoutMs) {
  const int64_t deadline = NowNs() + int64_t{timeoutMs} * 1'000'000;
  for (;;) {
    size_t at = received_.find(needle, searchFrom_);
    if (at != std::string::npos) {
      searchFrom_ = at + needle.size();
      return true;
    }
    const int64_t left = (deadline - NowNs()) / 1'000'000;
    if (left <= 0 || master_ < 0) return false;
    pollfd fd{master_, POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
    // When the line ends but POLLIN was set, the loop goes round once more, so the last bytes read
    // are still searched.
    if (!ReadAvailable() && (fd.revents & POLLIN) == 0) return false;
  }
}

bool Door::ReadTo(size_t size, int timeoutMs) {
  const int64_t deadline = NowNs() + int64_t{timeoutMs} * 1'000'000;
  while (received_.size() < size) {
    const int64_t left = (deadline - NowNs()) / 1'000'000;
    if (left <= 0 || master_ < 0) return false;
    pollfd fd{master_, POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
    if (!ReadAvailable() && (fd.revents & POLLIN) == 0) return false;
  }
  return true;
}

void Door::ReadUntilQuiet(int quietMs, int timeoutMs) {
  const int64_t deadline = NowNs() + int64_t{timeoutMs} * 1'000'000;
  while (master_ >= 0 && NowNs() < deadline) {
    pollfd fd{master_, POLLIN, 0};
    // The quiet time starts afresh with each chunk. The deadline is checked just between polls, so
    // the call can overrun it by up to quietMs.
    if (poll(&fd, 1, quietMs) <= 0) return;
    if (!ReadAvailable()) return;
  }
}

bool Door::Write(std::string_view bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd fd{master_, POLLOUT, 0};
      // A line that takes nothing for a second fails the call, though earlier bytes may have gone
      // out.
      if (poll(&fd, 1, 1000) <= 0) return false;
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

bool Door::HangUp(int timeoutMs) {
  if (master_ >= 0) close(master_);
  master_ = -1;
  ReleaseSlave();
  if (pid_ <= 0 || exited_) return true;
  // Set before the wait, since WaitChild reaps the child either way and its pid must not be waited
  // for again.
  exited_ = true;
  return WaitChild(pid_, timeoutMs) == 0;
}

int WaitChild(pid_t pid, int timeoutMs) {
  const int64_t deadline = NowNs() + int64_t{timeoutMs} * 1'000'000;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
    if (NowNs() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    poll(nullptr, 0, 5);
  }
}

namespace {

int64_t FieldKb(const std::string& text, const std::string& name) {
  // A name counts just at the start of a line, so "voluntary_ctxt_switches:" does not match inside
  // "nonvoluntary_ctxt_switches:". A missing field gives -1.
  size_t at = text.rfind(name, 0) == 0 ? 0 : text.find("\n" + name);
  if (at == std::string::npos) return -1;
  if (at != 0) ++at;
  return std::stoll(text.substr(at + name.size()));
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ProcessSample SampleProcess(pid_t pid) {
  ProcessSample sample;
  const std::string base = "/proc/" + std::to_string(pid) + "/";
  std::istringstream schedstat(Slurp(base + "schedstat"));
  if (!(schedstat >> sample.cpuNs)) return sample;
  const std::string status = Slurp(base + "status");
  sample.rssKb = FieldKb(status, "VmRSS:");
  sample.wakeups = FieldKb(status, "voluntary_ctxt_switches:") +
                   FieldKb(status, "nonvoluntary_ctxt_switches:");
  sample.pssKb = FieldKb(Slurp(base + "smaps_rollup"), "Pss:");
  const std::string io = Slurp(base + "io");
  sample.reads = FieldKb(io, "syscr:");
  sample.writes = FieldKb(io, "syscw:");
  // A process that has ended but is not yet reaped has no VmRSS line, so FieldKb gives -1 and the
  // sample is not ok.
  sample.ok = sample.rssKb >= 0;
  return sample;
}

}  // namespace verdax::bench
