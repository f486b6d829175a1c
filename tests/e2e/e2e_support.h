// Runs the real verdax binary in a scratch board directory, with the caller
// on a pty master, for end-to-end tests. Every wait has a real-time limit
// that only guards against a hang.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loopback_tcp.h"
#include "scratch_dir.h"

namespace verdax::e2e {

// The selection screen's prompt: the door is waiting for the caller.
inline constexpr const char* kPrompt =
    "Mark the files you want to download or choose from below :>";

// A scratch board directory, removed at the end of the test.
using Board = verdax::testing::ScratchDir;

enum class CallerSide {
  kPty,       // VERDAX_COM1 = a pty slave; the door has no controlling terminal
  kStdioPty,  // VERDAX_COM1 = stdio on a cooked pty that is the door's controlling terminal
  kNone,      // no caller link is set up
};

struct DoorOptions {
  std::vector<std::string> arguments;
  // Set over the base environment (PATH, HOME, TMPDIR, VERDAX_CONSOLE=none,
  // VERDAX_SCREEN_DUMP, VERDAX_COM1); an empty value removes the variable.
  // Two doors on one board each need a VERDAX_SCREEN_DUMP of their own.
  std::map<std::string, std::string> environment;
  CallerSide caller = CallerSide::kPty;
  // A descriptor the door inherits as descriptor 3 (a board's socket for a
  // native door); -1 for none.
  int inheritedDescriptor = -1;
  // Runs the door under strace, recording every file it and its children
  // open (see OpenedTerminals).
  bool traceOpens = false;
};

// The argv that runs program under strace, writing the opens to traceFile.
[[nodiscard]] std::vector<std::string> TracingOpens(const std::string& traceFile,
                                                    std::vector<std::string> argv);
// Every terminal path (/dev/tty*, /dev/pts/*) a trace shows opened, tried or not.
[[nodiscard]] std::vector<std::string> OpenedTerminals(const std::string& trace);

class DoorProcess {
 public:
  DoorProcess(const Board& board, DoorOptions options = {});
  ~DoorProcess();  // kills the door if it still runs
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] int callerDescriptor() const { return master_; }
  [[nodiscard]] const std::string& slavePath() const { return slavePath_; }

  // Reads the caller side until needle appears after the previous match.
  bool ReadUntil(std::string_view needle, int timeoutMs = 5000);
  // Everything the caller side has received so far.
  [[nodiscard]] const std::string& Received() const { return received_; }
  // Reads what arrives for ms milliseconds.
  void ReadFor(int ms);
  bool Write(std::string_view bytes);
  void CloseCaller();
  void Signal(int signalNumber) const;
  // Exit code, or 256 + signal; nothing when the door still runs after timeoutMs.
  // takeOutput false leaves the door's output unread meanwhile, as a slow board would.
  std::optional<int> WaitExit(int timeoutMs = 5000, bool takeOutput = true);

  // Waits until the screen dump shows text and the door sleeps in a wait with
  // nothing moving, so what the caller types next is read, not dropped.
  bool WaitForScreen(std::string_view text, int timeoutMs = 5000);
  // The VERDAX_SCREEN_DUMP file and the door's standard error (kPty, kNone).
  [[nodiscard]] std::string ScreenDump() const;
  [[nodiscard]] std::string StandardError() const;
  // With traceOpens: the strace record so far.
  [[nodiscard]] std::string OpenTrace() const;

 private:
  bool ReadSome(int waitMs);
  bool WaitUntilAsleep(int64_t deadline);
  // The door's own process: under strace, strace's child.
  [[nodiscard]] pid_t DoorPid() const;

  const Board& board_;
  std::string dumpPath_;  // VERDAX_SCREEN_DUMP
  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::string received_;
  size_t searchFrom_ = 0;
  std::optional<int> exitStatus_;
  bool traced_ = false;
};

// Copies the sample board (examples/board) into board, builds its catalogue
// and screens with vxsetup, and points DOOR.SYS at COM1. False, with the
// reason, when vxsetup is not built or fails.
bool PrepareSampleBoard(const Board& board, std::string* problem = nullptr);
// Waits for a child to end: its exit code, 256 + its signal, or -1 when it
// outlived the limit (it is killed then).
int WaitChild(pid_t pid, std::chrono::seconds limit);
// Runs a program to its end; its exit code, or -1.
int RunQuietly(const std::vector<std::string>& argv, const std::filesystem::path& directory);
// A shell command run to its end: what it wrote on standard output (add
// 2>&1 to the command for its standard error too) and its exit code, or -1.
struct CommandResult {
  std::string output;
  int code = -1;
};
CommandResult RunShell(const std::string& command);

using verdax::testing::ConnectTcp;
using verdax::testing::FreeTcpPort;

}  // namespace verdax::e2e
