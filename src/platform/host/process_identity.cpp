#include "platform/process_identity.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace verdax {

namespace {

// A small file of /proc, read with plain calls (no stream and its locale).
std::string ProcText(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[512];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

// Field 22 of /proc/PID/stat; the command name before it (field 2, in
// parentheses) may hold blanks and parentheses, so fields count from its end.
int64_t StartTicks(int64_t pid) {
  const std::string stat = ProcText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  const char* at = stat.c_str() + close + 1;
  for (int number = 3; *at != '\0'; ++number) {
    while (*at == ' ') ++at;
    if (number == 22) return std::strtoll(at, nullptr, 10);
    while (*at != ' ' && *at != '\0') ++at;
  }
  return 0;
}

}  // namespace

ProcessIdentity OwnProcess() {
  const int64_t pid = getpid();
  return {pid, StartTicks(pid)};
}

std::string HostBootId() {
  static const std::string id = [] {
    std::string text = ProcText("/proc/sys/kernel/random/boot_id");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }();
  return id;
}

bool ProcessRuns(const ProcessIdentity& process) {
  if (process.pid <= 0) return false;
  if (kill(static_cast<pid_t>(process.pid), 0) != 0 && errno == ESRCH) return false;
  const int64_t ticks = StartTicks(process.pid);
  // Without /proc the number alone has to do.
  return ticks == 0 || process.startTicks == 0 || ticks == process.startTicks;
}

}  // namespace verdax
