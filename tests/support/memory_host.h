// In-memory implementations of the host interfaces, for tests: a scripted
// caller link, a console without a terminal, a virtual clock on which every
// wait takes no real time, a fixed environment, a scripted program runner and
// a disk that fills up.
#pragma once

#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/program_runner.h"
#include "platform/screen_buffer.h"
#include "platform/serial_link.h"

namespace verdax {

// Bytes that reach the door at a virtual time (atMs >= 0), or, with atMs < 0,
// the next time the door waits for them with nothing else pending.
struct ScriptedInput {
  int64_t atMs = -1;
  std::string bytes;
};

class MemoryLink : public SerialLink {
 public:
  // --- what a test sets up ---
  void QueueInput(std::string bytes) { script.push_back({-1, std::move(bytes)}); }
  void ArriveAt(int64_t atMs, std::string bytes) { script.push_back({atMs, std::move(bytes)}); }
  void HangUp() { carrierLost = true; }
  // The caller hangs up when the virtual clock reaches this time (-1: never).
  int64_t hangUpAtMs = -1;
  // When the door waits for the caller and the script is spent, the caller hangs up.
  bool hangUpWhenScriptEnds = true;
  // When true, OpenPort leaves the link closed (a port that cannot be opened).
  bool refuseOpen = false;
  std::string refusal;  // OpenProblem's text then
  PortProblem refusalKind = PortProblem::kNotOpened;
  // The descriptors the door inherited, by number; any other is not open.
  std::map<int, HandleKind> handles;

  // --- what a test reads back ---
  std::string sent;      // every byte the door sent while open
  int sendCount = 0;     // SendText calls while open
  int carrierChecks = 0; // CarrierLost calls while open
  int openCount = 0;
  int closeCount = 0;
  int16_t openedPortSpec = -1, openedIrq = -1, openedHandshake = -1;
  int32_t openedBaud = -1;

  // --- state ---
  std::deque<ScriptedInput> script;
  std::string pending;  // arrived, not yet read
  bool open = false;
  bool carrierLost = false;

  void OpenPort(int16_t portSpec, int16_t& irq, int16_t wordLength, int16_t parity, int32_t baud,
                int16_t handshake, int16_t fossilSwitch) override;
  void SendText(std::string_view bytes) override;
  int16_t DataWaiting() override;
  int16_t ReadByte() override;
  void FlushInput() override;
  int16_t CarrierLost() override;
  void ClosePort() override;
  bool IsOpen() const override { return open; }
  std::string OpenProblem() const override { return refuseOpen ? refusal : ""; }
  PortProblem OpenProblemKind() const override {
    return refuseOpen ? refusalKind : PortProblem::kNone;
  }
  HandleKind InheritedHandle(int handle) const override {
    const auto it = handles.find(handle);
    return it == handles.end() ? HandleKind::kNotOpen : it->second;
  }
};

class MemoryConsole : public Console {
 public:
  MemoryConsole();
  // Keys, each one chunk (one byte, or 0 + scan code); atMs as for the link.
  void QueueKey(std::string key) { keys.push_back({-1, std::move(key)}); }
  void KeyAt(int64_t atMs, std::string key) { keys.push_back({atMs, std::move(key)}); }

  std::deque<ScriptedInput> keys;
  std::deque<std::string> pendingKeys;
  bool keyboard = true;  // false: a console without a terminal, where no key ever comes
  bool numLock = false;
  bool capsLock = false;
  std::vector<int> tones;  // every Sound(hz), in order
  int presentCount = 0;
  bool shutDown = false;
  std::vector<std::string> logLines;  // EchoToLog's lines, without a keyboard

  ScreenBuffer& Screen() override { return screen_; }
  void PrintThroughDos(std::string_view bytes) override { ansi_.Feed(bytes); }
  bool KeyWaiting() override { return !pendingKeys.empty(); }
  bool HasKeyboard() const override { return keyboard; }
  // Counted only: the scripted keys are the test's, typed when it says.
  void DiscardTypedAhead() override { ++discardCount; }
  int discardCount = 0;
  std::string ReadKey() override;
  bool NumLockIsOn() override { return numLock; }
  void SetNumLock(bool on) override { numLock = on; }
  bool CapsLockIsOn() override { return capsLock; }
  void SetCapsLock(bool on) override { capsLock = on; }
  void Sound(int hz) override { tones.push_back(hz); }
  void NoSound() override {}
  void Present() override { ++presentCount; }
  void EchoToLog(std::string_view line) override {
    if (!keyboard) logLines.emplace_back(line);
  }
  void Shutdown() override { shutDown = true; }
  void ReportToStandardError(std::string_view line) override { standardError.emplace_back(line); }
  void ReportAtEnd(std::string_view line) override { endReport.emplace_back(line); }
  std::vector<std::string> endReport;  // every line kept for after the run
  std::vector<std::string> standardError;  // every line reported there

  // The screen as 25 lines of CP437 text, for assertions.
  [[nodiscard]] std::string ScreenText() const;
  [[nodiscard]] std::string Row(int row) const { return screen_.RowText(row); }

 private:
  ScreenBuffer screen_;
  AnsiInterpreter ansi_{screen_};
};

// Virtual time: starts at a settable local time; waits advance it instantly,
// delivering scripted input on the way.
class VirtualClock : public Clock {
 public:
  VirtualClock(MemoryLink& link, MemoryConsole& console) : link_(link), console_(console) {}
  void SetTimeOfDay(int hour, int minute, int second, double fraction = 0.0);
  void SetDate(int year, int month, int day);
  void Advance(int64_t ms) { nowMs_ += ms; }

  LocalTime Now() override;
  int64_t EpochSeconds() override;
  int64_t MonotonicMs() override { return nowMs_; }
  void WaitFor(unsigned sources, int64_t timeoutMs) override;
  bool CarrierGone() override {
    carrierGone_ = carrierGone_ || (link_.open && link_.carrierLost);
    return carrierGone_;
  }

  int64_t totalWaitedMs = 0;
  int waitCount = 0;
  std::function<void()> onWait;  // called as each wait begins, when set

 private:
  MemoryLink& link_;
  MemoryConsole& console_;
  int64_t nowMs_ = 0;
  bool carrierGone_ = false;
  LocalTime start_{1995, 3, 7, 12, 0, 0, 0.0};
};

class MapEnvironment : public Environment {
 public:
  std::map<std::string, std::string, std::less<>> values;

 protected:
  std::optional<std::string> Lookup(std::string_view name) const override;
};

struct ProgramRun {
  std::string path;
  std::string tail;
};

class ScriptedRunner : public ProgramRunner {
 public:
  std::vector<ProgramRun> runs;
  int16_t status = 0;
  std::function<int16_t(const ProgramRun&)> onRun;  // overrides status when set
  // Lines the program writes on standard error, handed to the door's sink
  // (when it gives one) before the run ends.
  std::vector<std::string> errorLines;
  // What is still held for the caller as line i is handed over (0 past the end).
  std::vector<int64_t> heldAtLine;
  std::function<void(size_t line)> beforeLine;  // as line i is about to come
  int64_t heldAtEnd = 0;
  // The run ends by its stall limit (a test's onRun moves the clock on).
  bool stalls = false;
  ProgramWatch lastWatch;  // the watch of the latest run
  int16_t RunWatched(std::string_view path, std::string_view tail,
                     const ProgramWatch& watch) override;
  int64_t HeldForCaller() const override { return held_; }
  bool LastRunStalled() const override { return stalls && lastWatch.stallMs > 0; }

 private:
  int64_t held_ = 0;
};

// File services over other ones on a disk with spaceLeft bytes free: a write
// that would grow files past it puts what fits and fails, as a full disk does
// ("No space left on device"); a cut file gives its space back.
class DiskFullFiles : public FileServices {
 public:
  explicit DiskFullFiles(FileServices& inner) : inner_(inner) {}
  int64_t spaceLeft = std::numeric_limits<int64_t>::max();
  // A board the door may not write: every open for writing and every write is
  // refused ("Read-only file system").
  bool readOnly = false;
  int failedWrites = 0;

  int16_t LastCallFailed() const override { return inner_.LastCallFailed(); }
  int ErrorNumber() const override { return inner_.ErrorNumber(); }
  std::string FailureReason() const override {
    return reason_.empty() ? inner_.FailureReason() : reason_;
  }
  int16_t FileExists(std::string_view name) override { return inner_.FileExists(name); }
  void GetFileInfo(std::string_view name, FileInfoRecord& info) override {
    inner_.GetFileInfo(name, info);
  }
  void OpenHandle(std::string_view name, int16_t& handle) override {
    inner_.OpenHandle(name, handle);
  }
  void CloseHandle(int16_t handle) override { inner_.CloseHandle(handle); }
  void ReadBlock(int16_t handle, std::string& buffer) override { inner_.ReadBlock(handle, buffer); }
  void WriteBlock(int16_t handle, std::string_view buffer) override {
    inner_.WriteBlock(handle, buffer);
  }
  void SeekHandle(int16_t handle, int32_t& offset) override { inner_.SeekHandle(handle, offset); }
  int32_t HandleSize(int16_t handle) override { return inner_.HandleSize(handle); }
  int16_t CurrentDriveLetter() override { return inner_.CurrentDriveLetter(); }
  std::string CurrentDirectory(std::string_view drive) override {
    return inner_.CurrentDirectory(drive);
  }
  std::string HostPath(std::string_view name) override { return inner_.HostPath(name); }
  std::optional<std::string> ReadWholeFile(std::string_view name) override {
    return inner_.ReadWholeFile(name);
  }
  bool WriteNewFile(std::string_view name, std::string_view bytes) override;
  bool ReplaceFile(std::string_view name, std::string_view bytes) override;
  bool AppendToFile(std::string_view name, std::string_view bytes) override;
  bool DeleteFile(std::string_view name) override { return inner_.DeleteFile(name); }
  std::unique_ptr<LockedFile> OpenLocked(std::string_view name, bool create) override;
  std::unique_ptr<LockedFile> OpenOwnLocked(std::string_view name) override;
  LockAttempt TakeLockFile(std::string_view name) override {
    if (Refused()) return {};
    return inner_.TakeLockFile(name);
  }
  bool ReplaceNodeFile(const std::string& hostPath, std::string_view bytes) override {
    if (Refused()) return false;
    return inner_.ReplaceNodeFile(hostPath, bytes);
  }
  std::unique_ptr<NodeFile> CreateNodeFile(const std::string& hostPath,
                                           std::string_view bytes) override {
    if (Refused()) return nullptr;
    return inner_.CreateNodeFile(hostPath, bytes);
  }
  std::string NodeFileProblem(const std::string& hostPath) override {
    return inner_.NodeFileProblem(hostPath);
  }
  std::string RunDirectory() override { return inner_.RunDirectory(); }
  void RemoveRunDirectory() override { inner_.RemoveRunDirectory(); }
  bool IsExecutableFile(std::string_view name) override { return inner_.IsExecutableFile(name); }
  std::optional<int64_t> ModifiedSeconds(std::string_view name) override {
    return inner_.ModifiedSeconds(name);
  }

  // How many of want new bytes fit; records the failure when not all do.
  int64_t Take(int64_t want);
  // True (the failure recorded) on a read-only board.
  bool Refused();

 private:
  FileServices& inner_;
  std::string reason_;
};

}  // namespace verdax
