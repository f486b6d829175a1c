/*
 * Drives a private tmux server by launching one short-lived tmux client per request and reading
 * what it prints. The constructor writes the configuration, starts the pane, then pipes its raw
 * output to a log. Later calls reach the same server through the shared socket name, and the
 * destructor kills it. Waiting is done by polling: the pane's text for a screen, the kernel's
 * socket table for a listener.
 */
#include "tmux_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "steady_ms.h"

namespace verdax::e2e {
namespace {

using verdax::testing::NowMs;

// Reads to the end without asking for a size, since files under /proc report 0. A file that can't
// be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs argv with a UTF-8 locale and no outer tmux; its standard output, or
// nothing when it fails.
std::string RunForOutput(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 2);
    // The server that new-session leaves running outlives this child and would hold on to
    // inherited descriptors, such as another test's pipe or pty.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TERM", "xterm", 1);
    unsetenv("TMUX");
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The read loop ends only when no write end is left, this process's own included.
  close(out[1]);
  std::string output;
  char buffer[4096];
  // Drained before waitpid: a child with more output than the pipe holds would otherwise block
  // forever.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return output;
}

}  // namespace

TmuxTerminal::TmuxTerminal(const std::filesystem::path& scratch,
                           const std::vector<std::string>& argv) {
  // The pid separates test processes, the serial terminals within one process.
  static std::atomic<int> serial{0};
  socketName_ = "verdax-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  config_ = scratch / ".tmux.conf";
  rawLog_ = scratch / ".tmux-raw";
  // No status line (the pane is the whole 80x25), and the pane stays after
  // the program ends so its last screen can still be read.
  std::ofstream(config_) << "set -g status off\nset -g remain-on-exit on\n"
                            "set -g default-terminal screen\n";
  std::vector<std::string> command = {"new-session", "-d", "-x", "80", "-y", "25"};
  command.insert(command.end(), argv.begin(), argv.end());
  (void)Tmux(command);
  (void)Tmux({"pipe-pane", "-O", "cat > '" + rawLog_.string() + "'"});
  // An answer means the pane exists; the program in it may already have ended.
  started_ = !Tmux({"list-panes", "-F", "#{pane_width}x#{pane_height}"}).empty();
}

TmuxTerminal::~TmuxTerminal() { (void)Tmux({"kill-server"}); }

std::string TmuxTerminal::Tmux(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), {"tmux", "-L", socketName_, "-f", config_.string()});
  return RunForOutput(arguments);
}

std::string TmuxTerminal::Capture() const { return Tmux({"capture-pane", "-p"}); }

bool TmuxTerminal::WaitFor(std::string_view text, int timeoutMs) const {
  const int64_t deadline = NowMs() + timeoutMs;
  // Looks before checking the time, so even a timeout of 0 gets one capture.
  for (;;) {
    if (Capture().find(text) != std::string::npos) return true;
    if (NowMs() >= deadline) return false;
    poll(nullptr, 0, 50);
  }
}

void TmuxTerminal::Keys(const std::vector<std::string>& keys) const {
  std::vector<std::string> command = {"send-keys"};
  command.insert(command.end(), keys.begin(), keys.end());
  (void)Tmux(command);
}

void TmuxTerminal::Type(std::string_view text) const {
  (void)Tmux({"send-keys", "-l", std::string(text)});
}

std::pair<int, int> TmuxTerminal::Cursor() const {
  std::istringstream position(Tmux({"display-message", "-p", "#{cursor_y} #{cursor_x}"}));
  int row = -1, column = -1;
  position >> row >> column;
  // tmux counts from 0: "24 79" becomes {25, 80}. No answer leaves both at -1 and gives {0, 0}.
  return {row + 1, column + 1};
}

std::string TmuxTerminal::PaneTty() const {
  std::string tty = Tmux({"display-message", "-p", "#{pane_tty}"});
  while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) tty.pop_back();
  return tty;
}

std::string TmuxTerminal::Raw() const { return ReadFile(rawLog_); }

bool WaitForListener(int port, int timeoutMs) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    std::istringstream table(ReadFile("/proc/net/tcp"));
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string slot, address, remote, state;
      fields >> slot >> address >> remote >> state;
      if (address == local && state == "0A") return true;  // TCP_LISTEN
    }
    if (NowMs() >= deadline) return false;
    poll(nullptr, 0, 20);
  }
}

}  // namespace verdax::e2e
