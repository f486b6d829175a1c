// platform/console/: the sysop's screen and keyboard: terminal, renderer, keys, shared screen.
// The host's console: the local screen in memory, drawn on the sysop's own
// terminal when there is one that is not the caller link.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/console/console_terminal.h"
#include "platform/screen_buffer.h"
#include "platform/console/screen_share.h"
#include "platform/console/terminal_renderer.h"

namespace verdax {

struct HostConsoleOptions {
  std::unique_ptr<ConsoleTerminal> terminal;  // none: the screen lives in memory only
  std::string dumpPath;                       // VERDAX_SCREEN_DUMP; empty for none
  bool screenToStandardError = false;         // at Shutdown, when there is no terminal
  bool standardErrorIsCaller = false;         // fd 2 is the caller's line: nothing goes there
  // fd 2 is the terminal another door draws its local screen on: lines go
  // there, the last screen does not.
  bool standardErrorIsOthersScreen = false;
  // Where the caller's link settings are read when typed-ahead keys are
  // dropped (a DOOR32.SYS may have named the line since); lives for the run.
  const Environment* environment = nullptr;
};

// The lamp state as row 25 shows it where the lamps are the door's own.
[[nodiscard]] std::string LampRowText(bool numLock, bool capsLock);
// Puts the lamp state on row 25 of a frame without covering text there.
void OverlayLampRow(ScreenFrame& frame, bool numLock, bool capsLock);

class HostConsole : public Console {
 public:
  explicit HostConsole(HostConsoleOptions options);
  ~HostConsole() override;

  ScreenBuffer& Screen() override { return screen_; }
  void PrintThroughDos(std::string_view bytes) override { ansi_.Feed(bytes); }
  bool KeyWaiting() override;
  std::string ReadKey() override;
  int KeyboardDescriptor() const override;
  bool HasKeyboard() const override { return terminal_ != nullptr; }
  void DiscardTypedAhead() override;
  bool NumLockIsOn() override;
  void SetNumLock(bool on) override;
  bool CapsLockIsOn() override;
  void SetCapsLock(bool on) override;
  void Sound(int hz) override;
  void NoSound() override;
  void Present() override;
  void ShareScreen(const std::string& hostPath) override;
  [[nodiscard]] int64_t PresentDueInMs() override;
  void PresentHeldBack() override;
  void Redraw() override;
  void EchoToLog(std::string_view line) override;
  void ReportAtEnd(std::string_view line) override;
  void Shutdown() override;
  void ReportToStandardError(std::string_view line) override;

 private:
  void PumpKeyboard();
  void Deliver(std::string key);
  [[nodiscard]] bool LampsEmulated() const { return !terminal_ || !terminal_->HasLockFlags(); }
  void WriteDump(bool evenIfUnchanged);
  void WriteShared(bool now);  // now: whatever the pace

  ScreenBuffer screen_;
  AnsiInterpreter ansi_{screen_};
  std::unique_ptr<ConsoleTerminal> terminal_;
  TerminalRenderer renderer_;
  std::string dumpPath_;
  bool screenToStandardError_;
  bool standardErrorIsCaller_;
  bool standardErrorIsOthersScreen_;
  const Environment* environment_;

  std::vector<std::string> endReport_;  // for standard error after the terminal's restore
  std::string pendingBytes_;  // from the terminal, not yet a whole key
  std::deque<std::string> keys_;
  bool numLock_ = false;  // emulated lamps
  bool capsLock_ = false;

  // What the terminal and the dump last showed.
  uint64_t drawnGeneration_ = UINT64_MAX;
  bool drawnNumLock_ = false, drawnCapsLock_ = false;
  uint64_t dumpedGeneration_ = UINT64_MAX;
  std::string dumpedText_;
  // The shared screen file: its path, its mapping, since when a change waits.
  std::string sharePath_;
  std::unique_ptr<SharedScreenFile> shared_;
  int64_t pendingSinceMs_ = 0;
  bool sharePending_ = false;
  uint64_t sharedGeneration_ = UINT64_MAX;
  bool sharedNumLock_ = false, sharedCapsLock_ = false;
  bool shutDown_ = false;
};

}  // namespace verdax
