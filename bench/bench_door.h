// The pieces the door benchmarks share: a door (Verdax or the floor door)
// started on a pty (or a telnet listener) in a board directory, what /proc
// says about a process, and reads from the caller's side with a time limit.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace verdax::bench {

inline constexpr std::string_view kPrompt =
    "Mark the files you want to download or choose from below :>";

struct DoorSetup {
  std::string doorBinary;  // the verdax program
  std::string binDir;      // put first on PATH (verdax-sz lies there)
  std::string board;       // the door's working directory
  std::string tmpDir;      // TMPDIR for the door's private run directory
  std::vector<std::string> env;  // more NAME=value settings
};

// The setup of the n-th door of several waiting side by side (0: the board as
// given). Each is a node of its own, as on a board: the node lock keeps a
// second door off a node that has one, so door n runs on a copy of the board
// (made once, before its door starts, without the first door's node files).
DoorSetup OnOwnNode(const DoorSetup& setup, int n);

class Door {
 public:
  // link empty: the door gets a fresh pty's slave as COM1; else the link as given.
  Door(const DoorSetup& setup, const std::string& link = {});
  ~Door();  // closes the caller side, waits a little, kills what is left
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] int caller() const { return master_; }
  // Reads the caller side until needle appears past the last match.
  bool ReadUntil(std::string_view needle, int timeoutMs);
  // Reads what is there now, without waiting; false once the caller side is gone.
  bool ReadAvailable();
  bool Write(std::string_view bytes) const;
  // Closes the caller side (the door sees its carrier go) and waits for the exit.
  bool HangUp(int timeoutMs);
  // Gives up the pty slave kept open until the door had opened it.
  void ReleaseSlave();
  [[nodiscard]] const std::string& received() const { return received_; }
  [[nodiscard]] size_t searchFrom() const { return searchFrom_; }
  // Reads until the caller side holds at least size bytes in all.
  bool ReadTo(size_t size, int timeoutMs);
  // Reads until nothing more comes for quietMs (or timeoutMs in all).
  void ReadUntilQuiet(int quietMs, int timeoutMs);

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  std::string received_;
  size_t searchFrom_ = 0;
  bool exited_ = false;
};

struct ProcessSample {
  int64_t cpuNs = 0;   // time on a CPU so far (schedstat), user and system
  int64_t wakeups = 0; // context switches, voluntary and not
  int64_t rssKb = 0;
  int64_t pssKb = 0;   // RSS with shared pages divided among their users
  int64_t reads = 0;   // read-family and write-family system calls (/proc/PID/io)
  int64_t writes = 0;
  bool ok = false;
};
ProcessSample SampleProcess(pid_t pid);

// Waits for a child to end; its exit code, 256 + signal, or -1 after the limit (then killed).
int WaitChild(pid_t pid, int timeoutMs);
int64_t NowNs();
// A program built beside this one (the floor door, the telnet pump).
std::string BenchProgram(const std::string& name);

}  // namespace verdax::bench
