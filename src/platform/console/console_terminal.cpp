/*
 * Runs the sysop's terminal in raw mode and puts it back on a normal end or a signal. Open fills
 * the one static record `saved` before changing the modes; ApplyRawMode builds from it, and both
 * restores go through RestoreModes, which uses it up. A signal handler has no object to work with,
 * so what it needs lives in that record and not in the class. The second half reduces descriptors,
 * paths and link settings to device identities, so a caller link on the sysop's own terminal can
 * be recognised under another name.
 */
#include "platform/console/console_terminal.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console/terminal_claim.h"
#include "platform/signals.h"

// Declared outside the namespace: inside, it would name a different variable, verdax::environ.
extern char** environ;

namespace verdax {

namespace {

// What RestoreConsoleTerminal needs, kept where a signal handler can reach it.
struct SavedTerminal {
  // Gate for the whole record: Open sets it once the other fields are filled, RestoreModes clears
  // it first, so a second or nested restore does nothing.
  volatile sig_atomic_t active = 0;
  int fd = -1;
  termios modes{};
  int lockFlags = -1;  // the virtual console's flags at start, -1 none
  bool speaker = false;
  int claimFd = -1;    // this door's claim on the terminal, -1 none
  // What the restore writes: colours off, cursor shown, below the door's 25
  // rows (made before any signal can need it).
  char reset[48] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";
  volatile sig_atomic_t resetLength = sizeof "\x1b[0m\x1b[?25h\x1b[25;1H\r\n" - 1;
};
// One record per process, so one ConsoleTerminal at a time: another Open would overwrite the modes
// to restore.
SavedTerminal saved;

void RestoreModes(bool lockFlagsToo) {
  if (!saved.active) return;
  saved.active = 0;
  if (saved.speaker) ioctl(saved.fd, KIOCSOUND, 0);
  if (lockFlagsToo && saved.lockFlags >= 0) {
    ioctl(saved.fd, KDSKBLED, static_cast<unsigned long>(saved.lockFlags));
  }
  // Written while output processing is still off, hence the explicit \r\n in the reset text.
  ssize_t ignored = write(saved.fd, saved.reset, static_cast<size_t>(saved.resetLength));
  (void)ignored;
  // The recorded modes are cleared only once the terminal has taken the old ones; after a failure
  // the record stays for the next door to find.
  if (tcsetattr(saved.fd, TCSANOW, &saved.modes) == 0) ClearRecordedModes(saved.claimFd);
}

}  // namespace

void RestoreConsoleTerminal() { RestoreModes(true); }

std::unique_ptr<ConsoleTerminal> ConsoleTerminal::Open(const std::string& claimDirectory,
                                                       bool* busy) {
  if (busy != nullptr) *busy = false;
  // Opening /dev/tty fails without a controlling terminal. Non-blocking mode is what lets Write
  // time out, and close-on-exec keeps child programs from inheriting the descriptor.
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios modes{};
  if (!isatty(fd) || tcgetattr(fd, &modes) != 0) {
    close(fd);
    return nullptr;
  }
  TerminalClaim claim;
  const DeviceIdentity identity = ControllingTerminalIdentity();
  if (!claimDirectory.empty() && identity.valid) claim = ClaimTerminal(claimDirectory, identity.device);
  if (claim.busy) {
    // Another door draws its local screen here: its modes are not ours to change.
    close(fd);
    if (busy != nullptr) *busy = true;
    return nullptr;
  }
  termios before{};
  if (UnrestoredModes(claim.fd, modes, before)) modes = before;  // a killed door's raw modes
  std::unique_ptr<ConsoleTerminal> terminal(new ConsoleTerminal(fd));
  terminal->claimFd_ = claim.fd;
  saved.claimFd = claim.fd;
  saved.fd = fd;
  saved.modes = modes;
  char flags = 0;
  // The request succeeds only on a virtual console, so it doubles as the test; elsewhere
  // saved.lockFlags stays -1 and the restore skips the flags.
  if (ioctl(fd, KDGKBLED, &flags) == 0) {
    terminal->lockFlags_ = true;
    saved.lockFlags = flags & 0x7F;
  }
  // Asking for silence tests for a speaker without making a noise.
  terminal->speaker_ = ioctl(fd, KIOCSOUND, 0) == 0;
  saved.speaker = terminal->speaker_;
  // Must come before ApplyRawMode, which returns at once while this is 0.
  saved.active = 1;
  NoteTerminalRestore(&RestoreConsoleTerminal);  // a signal's way out puts it back too
  terminal->ApplyRawMode();
  // Read back because tcsetattr reports success even when just some of the changes took effect;
  // the record then holds the modes really in force.
  termios raw{};
  if (tcgetattr(fd, &raw) == 0) RecordModes(claim.fd, saved.modes, raw);
  return terminal;
}

// The modes go back while the descriptor and the claim are still open; the claim is closed last,
// so another door cannot take a terminal that is still raw.
ConsoleTerminal::~ConsoleTerminal() {
  Restore();
  close(fd_);
  if (saved.fd == fd_) saved.fd = -1;
  if (claimFd_ >= 0) {
    if (saved.claimFd == claimFd_) saved.claimFd = -1;
    close(claimFd_);  // the claim ends
  }
}

void ConsoleTerminal::DiscardInput() { tcflush(fd_, TCIFLUSH); }

// Starts from the saved modes, not the present ones, so nothing a child program changed is carried
// over. After a restore it does nothing.
void ConsoleTerminal::ApplyRawMode() {
  if (!saved.active) return;
  termios raw = saved.modes;
  // ISIG stays: Ctrl-C still ends the door through its signal handler.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_cflag |= CS8;
  // No suspend or quit key: a stopped or dumped door would hold the caller
  // and leave this terminal raw.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  // With both at 0, a read with nothing typed returns at once, which ends the loop in
  // ReadAvailable.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &raw);
}

// Also clears the gate, so a later RestoreConsoleTerminal leaves the lock flags alone too.
void ConsoleTerminal::Restore() { RestoreModes(false); }

void ConsoleTerminal::LeaveAtRow(int row) {
  char reset[sizeof saved.reset];
  // Row 10 gives \x1b[10;1H and 20 bytes in all. The text is built in a local buffer, so a failed
  // format leaves the old reset in place.
  const int length = std::snprintf(reset, sizeof reset, "\x1b[0m\x1b[?25h\x1b[%d;1H\x1b[J", row);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof reset) return;
  saved.resetLength = 0;  // a signal meanwhile writes nothing half-made
  std::memcpy(saved.reset, reset, static_cast<size_t>(length) + 1);
  saved.resetLength = length;
}

// On false, part of the bytes may already be on the screen, so the caller can no longer rely on
// what is drawn there.
bool ConsoleTerminal::Write(std::string_view bytes) {
  int waits = 0;
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // A terminal held by flow control or a slow line: wait, but not for ever.
    if (++waits > 10) return false;
    // Ten waits of 100 ms at most, about a second. The count is not reset by progress, so it
    // bounds the whole call.
    pollfd entry{fd_, POLLOUT, 0};
    poll(&entry, 1, 100);
  }
  return true;
}

std::string ConsoleTerminal::ReadAvailable(size_t maxBytes) {
  std::string bytes;
  char buffer[256];
  while (bytes.size() < maxBytes) {
    const size_t want = std::min(sizeof buffer, maxBytes - bytes.size());
    const ssize_t got = read(fd_, buffer, want);
    if (got > 0) {
      bytes.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return bytes;
}

bool ConsoleTerminal::WaitReadable(int ms) {
  pollfd entry{fd_, POLLIN, 0};
  // A hang-up can wake poll without POLLIN; that counts as no input.
  return poll(&entry, 1, ms) > 0 && (entry.revents & POLLIN) != 0;
}

namespace {

int ReadLockFlags(int fd) {
  char flags = 0;
  return ioctl(fd, KDGKBLED, &flags) == 0 ? flags : 0;
}

}  // namespace

bool ConsoleTerminal::NumLockFlag() const { return (ReadLockFlags(fd_) & K_NUMLOCK) != 0; }

bool ConsoleTerminal::CapsLockFlag() const { return (ReadLockFlags(fd_) & K_CAPSLOCK) != 0; }

void ConsoleTerminal::SetLockFlags(bool numLock, bool capsLock) {
  if (!lockFlags_) return;
  // Read first and changed in place, so Scroll Lock and the default flags keep their values.
  int flags = ReadLockFlags(fd_) & ~(K_NUMLOCK | K_CAPSLOCK);
  if (numLock) flags |= K_NUMLOCK;
  if (capsLock) flags |= K_CAPSLOCK;
  ioctl(fd_, KDSKBLED, static_cast<unsigned long>(flags & 0x7F));
}

bool ConsoleTerminal::Sound(int hz) {
  if (!speaker_) return false;
  // The console's timer runs at 1193180 Hz; a divisor of 0 silences it.
  const long divisor = hz > 0 ? 1193180L / hz : 0;
  ioctl(fd_, KIOCSOUND, divisor);
  return true;
}

// --- which terminal the caller link uses ---

DeviceIdentity DescriptorIdentity(int fd) {
  // A failed fstat gives an identity with valid false. Two such identities compare equal, so test
  // valid before comparing, as LinkUsesDevice does.
  struct stat info {};
  if (fstat(fd, &info) != 0) return {};
  // The inode is left 0, so two device nodes with the same number match.
  if (S_ISCHR(info.st_mode)) return {true, true, static_cast<uint64_t>(info.st_rdev), 0};
  return {true, false, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

DeviceIdentity PathIdentity(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a terminal matches the terminal itself.
  if (stat(path.c_str(), &info) != 0) return {};
  if (S_ISCHR(info.st_mode)) return {true, true, static_cast<uint64_t>(info.st_rdev), 0};
  return {true, false, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

DeviceIdentity ControllingTerminalIdentity() {
  // Field 7 of /proc/self/stat is the controlling terminal's device number;
  // /dev/tty itself only ever stats as /dev/tty.
  FILE* file = std::fopen("/proc/self/stat", "r");
  if (file == nullptr) return {};
  char line[1024] = {};
  const size_t length = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  line[length] = '\0';
  // The program name in brackets may itself hold spaces or brackets, so fields are counted from
  // the last one.
  const char* afterName = std::strrchr(line, ')');
  if (afterName == nullptr) return {};
  char state = 0;
  int parent = 0, group = 0, session = 0, terminal = 0;
  if (std::sscanf(afterName + 1, " %c %d %d %d %d", &state, &parent, &group, &session,
                  &terminal) != 5 ||
      terminal == 0) {
    return {};
  }
  const auto number = static_cast<unsigned>(terminal);
  // The minor number is split around the major: 0x10882C gives major 0x88 (136) and minor 0x2C |
  // 0x100 = 300.
  const unsigned major = (number >> 8) & 0xFFF;
  const unsigned minor = (number & 0xFF) | ((number >> 12) & 0xFFF00);
  return {true, true, static_cast<uint64_t>(makedev(major, minor)), 0};
}

std::vector<std::string> CallerLinkSettings(const Environment& environment) {
  std::vector<std::string> settings;
  for (int port = 1; port <= 4; ++port) {
    if (const auto value = environment.Get("VERDAX_COM" + std::to_string(port))) settings.push_back(*value);
  }
  // VERDAX_PORT_<HEX> may name any address: take the names from the process.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (!text.starts_with("VERDAX_PORT_")) continue;
    const auto name = text.substr(0, text.find('='));
    if (const auto value = environment.Get(name)) settings.push_back(*value);
  }
  return settings;
}

bool LinkUsesDevice(const std::vector<std::string>& settings, const DeviceIdentity& device) {
  if (!device.valid) return false;
  for (std::string_view setting : settings) {
    // "telnet:stdio" is compared as "stdio". A setting of no known form matches nothing.
    if (setting.starts_with("telnet:")) setting.remove_prefix(7);
    if (setting == "stdio") {
      if (DescriptorIdentity(0) == device || DescriptorIdentity(1) == device) return true;
    } else if (setting.starts_with("fd:")) {
      const std::string number(setting.substr(3));
      char* end = nullptr;
      const long fd = std::strtol(number.c_str(), &end, 10);
      // The whole text must be a number: "fd:3" passes, "fd:" and "fd:3x" do not.
      if (!number.empty() && *end == '\0' && fd >= 0 && fd < 65536 &&
          DescriptorIdentity(static_cast<int>(fd)) == device) {
        return true;
      }
    } else if (setting.starts_with("/") && PathIdentity(std::string(setting)) == device) {
      return true;
    }
  }
  return false;
}

}  // namespace verdax
