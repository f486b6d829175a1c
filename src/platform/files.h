// File services: the DOS-style handle services with their one error record,
// and the few whole-file operations the door needs on a multi-node host.
// Names may be DOS paths (C:\DIR\NAME, \DIR\NAME, DIR\NAME) or host paths
// (/dir/name); relative names are taken from the working directory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace verdax {

struct FileInfoRecord {
  int16_t year = 0;  // 1980 + DOS year field; 0 = nothing matched
  int16_t month = 0;
  int16_t day = 0;
  int16_t hour = 0;
  int16_t minute = 0;
  int16_t second = 0;  // even
  int16_t sizeLow = 0;
  int16_t sizeHigh = 0;
  int16_t attribute = 0;
};

// A file held under an exclusive lock (fcntl) until the object goes away.
class LockedFile {
 public:
  virtual ~LockedFile() = default;
  [[nodiscard]] virtual int64_t Size() = 0;
  // Reads up to length bytes at offset (fewer at the end of the file).
  virtual std::string ReadAt(int64_t offset, int64_t length) = 0;
  virtual bool WriteAt(int64_t offset, std::string_view bytes) = 0;
  // Cuts the file to size bytes.
  virtual bool Truncate(int64_t size) = 0;
};

// A lock file held for a whole call; the file is removed when it is let go.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

// A file the door made for the call and keeps open: rewritten in place (no
// rename, which on ext4 forces the new file's blocks out each time), removed
// when let go while it is still the door's own.
class NodeFile {
 public:
  virtual ~NodeFile() = default;
  virtual bool Rewrite(std::string_view bytes) = 0;
};

struct LockAttempt {
  std::unique_ptr<HeldLock> held;  // null when not taken
  bool busy = false;               // a running process holds it
  int holderPid = 0;               // that process, as its file says (0: not said)
  // Held: the host directory of the lock that holds it, where the node's other
  // files go (the lock's own, or this user's runtime one in its stead).
  std::string directory;
  // Held, but not where it was asked for: why ("it is a FIFO" there).
  std::string problem;
};

class FileServices {
 public:
  virtual ~FileServices() = default;

  // --- the error record ---
  [[nodiscard]] virtual int16_t LastCallFailed() const = 0;  // -1 / 0
  [[nodiscard]] virtual int ErrorNumber() const = 0;
  // Why the last failed write, open or whole-file operation failed, in the
  // host's words ("No space left on device"); "" before any failure.
  [[nodiscard]] virtual std::string FailureReason() const = 0;

  // --- DOS-style services ---
  [[nodiscard]] virtual int16_t FileExists(std::string_view name) = 0;  // wildcards * ?
  virtual void GetFileInfo(std::string_view name, FileInfoRecord& info) = 0;
  virtual void OpenHandle(std::string_view name, int16_t& handle) = 0;
  virtual void CloseHandle(int16_t handle) = 0;
  virtual void ReadBlock(int16_t handle, std::string& buffer) = 0;
  virtual void WriteBlock(int16_t handle, std::string_view buffer) = 0;
  virtual void SeekHandle(int16_t handle, int32_t& offset) = 0;
  [[nodiscard]] virtual int32_t HandleSize(int16_t handle) = 0;
  [[nodiscard]] virtual int16_t CurrentDriveLetter() = 0;
  [[nodiscard]] virtual std::string CurrentDirectory(std::string_view drive) = 0;

  // --- host helpers ---
  // The host path a name stands for: drive map, separators, case-blind
  // lookup of existing components. A name that resolves to nothing comes
  // back as its host form with the missing components as given; a name on an
  // unmapped drive gives "".
  [[nodiscard]] virtual std::string HostPath(std::string_view name) = 0;
  // Whole file, or nothing when it does not exist or cannot be read.
  [[nodiscard]] virtual std::optional<std::string> ReadWholeFile(std::string_view name) = 0;
  // Creates or truncates, writes, closes. False on failure.
  virtual bool WriteNewFile(std::string_view name, std::string_view bytes) = 0;
  // Through a new file in the same directory renamed over the old one,
  // keeping the old file's permissions.
  virtual bool ReplaceFile(std::string_view name, std::string_view bytes) = 0;
  // One write on a descriptor opened with O_APPEND (created when missing).
  virtual bool AppendToFile(std::string_view name, std::string_view bytes) = 0;
  virtual bool DeleteFile(std::string_view name) = 0;
  // nullptr when the file cannot be opened (or created, with create).
  virtual std::unique_ptr<LockedFile> OpenLocked(std::string_view name, bool create) = 0;
  // The same for a file the door makes itself beside the board's data (its
  // logs): created where missing, never through a link, never a FIFO.
  virtual std::unique_ptr<LockedFile> OpenOwnLocked(std::string_view name) = 0;
  // Takes the lock file without waiting and writes this process's id into
  // it. One left by a process that has ended holds no lock and is taken
  // over. Neither held nor busy: it could not be made (FailureReason says why).
  // A twin in this user's runtime directory (keyed by the lock's directory and
  // name) is held with it: a lock file removed meanwhile from a directory
  // others can write still keeps a second door off, and where the named one
  // cannot be made (a read-only directory, a FIFO or a link in its place) the
  // twin holds alone and problem says why.
  virtual LockAttempt TakeLockFile(std::string_view name) = 0;
  // A file the door makes for the call and removes at its end, by host path:
  // never written through a link, made new and renamed into place, no fsync.
  virtual bool ReplaceNodeFile(const std::string& hostPath, std::string_view bytes) = 0;
  // Such a file made with its first bytes and kept open; nullptr when it
  // cannot be made (FailureReason says why).
  [[nodiscard]] virtual std::unique_ptr<NodeFile> CreateNodeFile(const std::string& hostPath,
                                                                 std::string_view bytes) = 0;
  // Why hostPath cannot be such a file ("it is a symbolic link"); "" when it can.
  [[nodiscard]] virtual std::string NodeFileProblem(const std::string& hostPath) = 0;
  // The run's private directory (mkdtemp under TMPDIR, mode 0700), made on
  // first use; its host path without a final slash. "" when it cannot be made.
  virtual std::string RunDirectory() = 0;
  // Removes the run directory and what is in it, if it was made.
  virtual void RemoveRunDirectory() = 0;
  // True for an executable regular file (the bare-name program search).
  [[nodiscard]] virtual bool IsExecutableFile(std::string_view name) = 0;
  // When the file was last written, in seconds since the epoch (UTC);
  // nothing when it does not exist.
  [[nodiscard]] virtual std::optional<int64_t> ModifiedSeconds(std::string_view name) = 0;
};

// Whole or not at all: on a failed write (a full disk) the file's old length
// and the old bytes of the range are put back, so no record is left torn.
bool WriteWhole(LockedFile& file, int64_t offset, std::string_view bytes);
// One entry at the end of a log or record file under the file's lock (created
// when missing), whole or not at all: other nodes never interleave with it,
// and a failed write leaves no partial entry for the next one to follow.
// ownFile: one of the door's own files (OpenOwnLocked).
bool AppendWhole(FileServices& files, std::string_view name, std::string_view bytes,
                 bool ownFile = false);
// How a message names a file: its host path, as the sysop finds it on this
// machine; the name as given only when it is on a drive no setting maps.
[[nodiscard]] std::string ShownPath(FileServices& files, std::string_view name);

}  // namespace verdax
