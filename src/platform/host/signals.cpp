/*
 * Puts terminal and descriptor settings back when the process is ended by a signal or exits, and
 * turns hang-up signals into a flag and a byte on a pipe. Normal code registers what must be
 * undone in fixed global storage, since the handlers cannot allocate or take locks. A hang-up ends
 * the process at once only while no link is open and the end has not begun; otherwise the main
 * program has to notice it through the flag or the pipe.
 */
#include "platform/signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host_factories.h"

namespace verdax {
namespace {

// An fd of -1 marks a free slot; the other fields count only while fd is set.
struct SavedModes {
  std::atomic<int> fd{-1};
  bool hasTermios = false;
  termios modes{};
  int flags = 0;
};

// Few descriptors are ever remembered (stdin, stdout, an fd: link).
constexpr int kSlots = 8;
SavedModes gSaved[kSlots];

volatile sig_atomic_t gHangUp = 0;
std::atomic<int> gOpenLinks{0};
std::atomic<bool> gEndBegun{false};
std::atomic<void (*)()> gTerminalRestore{nullptr};
int gWakePipe[2] = {-1, -1};
// The run directory's path for the signal handler; empty when there is none.
char gRunDirectory[4096] = {};
std::atomic<bool> gRunDirectorySet{false};

// The sysop's terminal, by whatever made it raw.
void RestoreTerminal() {
  if (void (*restore)() = gTerminalRestore.load()) restore();
}

// The run directory and the files in it, with async-signal-safe calls only.
void RemoveRunDirectoryNow() {
  if (!gRunDirectorySet.load()) return;
  const int dir = open(gRunDirectory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    alignas(dirent64) char buffer[4096];
    for (;;) {
      // The raw system call fills a buffer on the stack, whereas opendir and readdir may allocate,
      // which a handler must not do.
      const long got = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        const char* name = entry->d_name;
        if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))))
          unlinkat(dir, name, 0);
        at += entry->d_reclen;
      }
    }
    close(dir);
  }
  rmdir(gRunDirectory);
}

void RestoreSlot(SavedModes& slot) {
  // The exchange claims the slot, so a handler that interrupts a restore does not restore the same
  // slot again.
  const int fd = slot.fd.exchange(-1);
  if (fd < 0) return;
  if (slot.hasTermios) tcsetattr(fd, TCSANOW, &slot.modes);
  fcntl(fd, F_SETFL, slot.flags);
}

void OnHangUp(int) {
  const int savedErrno = errno;
  gHangUp = 1;
  if (gWakePipe[1] >= 0) {
    // The byte stays in the pipe, so a poll that starts only after the signal wakes as well. If
    // the pipe is full the write fails harmlessly, as it is readable already.
    const char byte = 'h';
    [[maybe_unused]] const ssize_t ignored = write(gWakePipe[1], &byte, 1);
  }
  if (gOpenLinks.load() == 0 && !gEndBegun.load()) {
    // No caller link to report the loss through: the run ends here.
    RemoveRunDirectoryNow();
    // _exit skips the atexit handlers, so the modes have to be restored here.
    RestoreAllDescriptorModes();
    RestoreTerminal();
    _exit(0);
  }
  errno = savedErrno;
}

void OnCrash(int signalNumber) {
  RestoreAllDescriptorModes();
  RestoreTerminal();
  // SA_RESETHAND put the default action back: die as the signal says.
  raise(signalNumber);
}

void RestoreAtExit() { RestoreAllDescriptorModes(); }

}  // namespace

int SignalWakeDescriptor() { return gWakePipe[0]; }

void DrainSignalWake() {
  if (gWakePipe[0] < 0) return;
  char buffer[64];
  while (read(gWakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

void NoteTerminalRestore(void (*restore)()) { gTerminalRestore = restore; }

void NoteLinkOpened() { ++gOpenLinks; }
void NoteLinkClosed() {
  // Set before the count drops; otherwise a signal between the two steps would find no link and no
  // end begun, and would exit at once.
  gEndBegun = true;
  --gOpenLinks;
}

void NoteEndBegun() { gEndBegun = true; }

void NoteRunDirectory(const std::string& path) {
  // Cleared during the copy and set again after it, so a handler does not use a half-written path.
  gRunDirectorySet = false;
  if (path.empty() || path.size() >= sizeof gRunDirectory) return;
  std::memcpy(gRunDirectory, path.c_str(), path.size() + 1);
  gRunDirectorySet = true;
}

bool RememberDescriptorModes(int fd) {
  if (fd < 0) return false;
  for (auto& slot : gSaved) {
    // Keeps the modes saved first; a second call made after the descriptor went raw must not
    // replace them.
    if (slot.fd.load() == fd) return true;
  }
  for (auto& slot : gSaved) {
    if (slot.fd.load() >= 0) continue;
    slot.hasTermios = tcgetattr(fd, &slot.modes) == 0;
    slot.flags = fcntl(fd, F_GETFL);
    if (slot.flags < 0) return false;
    // Stored last, so a handler sees the slot as taken only when its modes are complete.
    slot.fd.store(fd);
    return true;
  }
  return false;
}

void RestoreDescriptorModes(int fd) {
  for (auto& slot : gSaved) {
    if (slot.fd.load() == fd) RestoreSlot(slot);
  }
}

void RestoreAllDescriptorModes() {
  for (auto& slot : gSaved) RestoreSlot(slot);
}

void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Non-blocking at both ends: the handler cannot hang on a full pipe, and DrainSignalWake stops
  // once it is empty.
  if (pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) gWakePipe[0] = gWakePipe[1] = -1;
  std::atexit(RestoreAtExit);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction hangUp {};
  hangUp.sa_handler = OnHangUp;
  sigemptyset(&hangUp.sa_mask);
  hangUp.sa_flags = SA_RESTART;
  for (const int signalNumber : {SIGHUP, SIGTERM, SIGINT}) sigaction(signalNumber, &hangUp, nullptr);

  struct sigaction crash {};
  crash.sa_handler = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND;
  for (const int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    sigaction(signalNumber, &crash, nullptr);
  }
}

bool HangUpSignalled() { return gHangUp != 0; }

}  // namespace verdax
