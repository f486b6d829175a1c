// The sysop's own terminal: raw keyboard, writes that never hang, and on a
// Linux virtual console the lock flags and the speaker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace verdax {

// Puts the sysop's terminal back as it was found: modes, colours, cursor,
// speaker off, lock flags. Only async-signal-safe calls, so a signal handler
// may use it; calling it again, or without a terminal, does nothing.
void RestoreConsoleTerminal();

class ConsoleTerminal {
 public:
  // The controlling terminal in raw, non-blocking mode; nullptr without one.
  // With a claimDirectory the terminal is claimed there first (see
  // terminal_claim.h): nullptr, and busy set, when another door holds it.
  static std::unique_ptr<ConsoleTerminal> Open(const std::string& claimDirectory = {},
                                               bool* busy = nullptr);
  ~ConsoleTerminal();
  ConsoleTerminal(const ConsoleTerminal&) = delete;
  ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;

  [[nodiscard]] int Descriptor() const { return fd_; }
  // False when the terminal would not take the bytes within about a second.
  bool Write(std::string_view bytes);
  // What has arrived, at most maxBytes, without waiting.
  std::string ReadAvailable(size_t maxBytes);
  // Sleeps up to ms for input; true when some is there.
  bool WaitReadable(int ms);
  // Drops what was typed and not yet read (TCIFLUSH).
  void DiscardInput();
  // Raw mode again (a child program may have changed the modes).
  void ApplyRawMode();
  // The terminal back as it was, lock flags excepted (the door sets those).
  void Restore();
  // Where the cursor is left at the restore (also one made by a signal): on
  // row, its line and those below erased, for a shell's prompt of its own.
  // Before, it goes to the line below the door's 25 rows.
  void LeaveAtRow(int row);

  // A Linux virtual console's lock flags; false when there are none.
  [[nodiscard]] bool HasLockFlags() const { return lockFlags_; }
  [[nodiscard]] bool NumLockFlag() const;
  [[nodiscard]] bool CapsLockFlag() const;
  void SetLockFlags(bool numLock, bool capsLock);
  // A tone on the console speaker (0 stops it); false when there is none.
  bool Sound(int hz);

 private:
  explicit ConsoleTerminal(int fd) : fd_(fd) {}
  int fd_;
  int claimFd_ = -1;
  bool lockFlags_ = false;
  bool speaker_ = false;
};

// What a file descriptor or a path refers to, so two names of one terminal match.
struct DeviceIdentity {
  bool valid = false;
  bool character = false;  // a character device: compared by device number
  uint64_t device = 0;     // st_rdev for a character device, else st_dev
  uint64_t inode = 0;
  bool operator==(const DeviceIdentity&) const = default;
};

[[nodiscard]] DeviceIdentity ControllingTerminalIdentity();
[[nodiscard]] DeviceIdentity DescriptorIdentity(int fd);
[[nodiscard]] DeviceIdentity PathIdentity(const std::string& path);
// Every setting a caller link may be opened from (VERDAX_COM1..4 and
// VERDAX_PORT_* as set; an unset port opens nothing).
[[nodiscard]] std::vector<std::string> CallerLinkSettings(const Environment& environment);
// True when a link opened from one of the settings would use that device:
// "stdio" (with or without "telnet:") when standard input or output is it, a
// device path or "fd:N" that names it.
[[nodiscard]] bool LinkUsesDevice(const std::vector<std::string>& settings,
                                  const DeviceIdentity& device);

}  // namespace verdax
