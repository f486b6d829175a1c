// The file services on the host's file system. DOS names go through the
// drive map; the handle services keep DOS's error record and numbers.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <map>

#include "platform/host_factories.h"
#include "platform/host/host_file_io.h"
#include "platform/node_files.h"
#include "platform/host/host_paths.h"
#include "platform/signals.h"

namespace verdax {

namespace {

// The error record's number for a DOS error code 0..33 (above 33 counts as 33).
constexpr int kDosErrorNumbers[34] = {0,  127, 53, 76, 78, 75, 52, 127, 127, 127, 127, 127,
                                      127, 127, 127, 77, 75, 74, 53, 64, 58, 61, 67, 62,
                                      80, 81, 82, 83, 84, 73, 85, 86, 87, 127};

// These seven are already the error record's own numbers and go into error_ as they stand; passing
// one through NumberForDosCode would clamp it to 33 and give 127.
constexpr int kBadHandle = 52;
constexpr int kBadName = 64;
constexpr int kShortWrite = 61;
constexpr int kShortRead = 62;
constexpr int kZeroLength = 83;
constexpr int kSharingViolation = 86;
constexpr int kLockViolation = 85;
// These are DOS codes, not record numbers: they must pass through NumberForDosCode, which turns 2
// into 53, 3 into 76 and 15 into 77.
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosInvalidDrive = 15;
// DOS took names of 1 to 78 characters; on the host a board lies deep in a
// tree, so only the host's own limit holds.
constexpr size_t kLongestName = PATH_MAX - 1;
constexpr int16_t kFirstHandle = 5;  // 0-4 are DOS's standard handles

// A negative code is treated like one above 33, so the index stays inside the table: -1 and 40
// both give 127.
int NumberForDosCode(int code) {
  if (code < 0) code = 33;
  return kDosErrorNumbers[code > 33 ? 33 : code];
}

// The DOS error a host failure stands for.
int NumberForErrno(int error) {
  // Two steps, errno to DOS code to record number: ENOENT becomes 2, then 53. The busy and lock
  // cases skip the table, and an errno not listed ends as 127.
  switch (error) {
    case ENOENT: return NumberForDosCode(kDosFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return NumberForDosCode(kDosPathNotFound);
    case EMFILE:
    case ENFILE: return NumberForDosCode(4);
    case EACCES:
    case EPERM:
    case EISDIR: return NumberForDosCode(5);
    case EBADF: return NumberForDosCode(6);
    case ENOMEM: return NumberForDosCode(8);
    case EROFS: return NumberForDosCode(19);
    case EXDEV: return NumberForDosCode(17);
    case ETXTBSY:
    case EBUSY: return kSharingViolation;
    case EAGAIN: return kLockViolation;
    default: return NumberForDosCode(33);
  }
}

// Keeps the low 16 bits as a signed word, so large halves come out negative: a size of 100000
// (0x186A0) is stored as low -31072 and high 1.
int16_t Word(uint32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

// DOS attribute bits for a directory entry.
int16_t AttributeOf(const struct stat& info, const std::string& name) {
  int16_t attribute = S_ISDIR(info.st_mode) ? 0x10 : 0x20;
  // Read-only follows the owner's write bit alone, not whether this process may write. A directory
  // ".x" with mode 0555 gets 0x10, 0x01 and 0x02, together 0x13.
  if ((info.st_mode & S_IWUSR) == 0) attribute |= 0x01;
  if (!name.empty() && name[0] == '.') attribute |= 0x02;
  return attribute;
}

void FillInfo(const struct stat& info, const std::string& name, FileInfoRecord& record) {
  std::tm local{};
  time_t when = info.st_mtime;
  localtime_r(&when, &local);
  int year = local.tm_year + 1900;
  // A DOS date holds 1980..2107 only.
  if (year < 1980) {
    // The whole time is cleared, not just the year, so that a file from June 1975 shows as 1
    // January 1980, 0:00:00, and not as June 1980.
    local = std::tm{};
    local.tm_mon = 0;
    local.tm_mday = 1;
    year = 1980;
  } else if (year > 2107) {
    local = std::tm{};
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 58;
    year = 2107;
  }
  record.year = static_cast<int16_t>(year);
  record.month = static_cast<int16_t>(local.tm_mon + 1);
  record.day = static_cast<int16_t>(local.tm_mday);
  record.hour = static_cast<int16_t>(local.tm_hour);
  record.minute = static_cast<int16_t>(local.tm_min);
  // DOS keeps seconds in steps of two: 37 becomes 36, and 59 or a leap second's 60 becomes 58.
  record.second = static_cast<int16_t>(local.tm_sec > 58 ? 58 : local.tm_sec & ~1);
  // A size beyond 32 bits would wrap into a small one: show the largest instead.
  uint64_t size = info.st_size < 0 ? 0 : static_cast<uint64_t>(info.st_size);
  uint32_t size32 = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  record.sizeLow = Word(size32);
  record.sizeHigh = Word(size32 >> 16);
  record.attribute = AttributeOf(info, name);
}

// Two ways of reporting failure live side by side. The handle and find services reset error_ and
// leave a number in it; the whole-file and lock services leave error_ alone and answer by their
// result, with words in FailureReason where the helper below keeps them.
class HostFileServices : public FileServices {
 public:
  HostFileServices(const Environment& environment, std::string workingDirectory)
      : drives_(environment, std::move(workingDirectory)) {
    // The run directory's path goes into the protocol program's command
    // tail, which splits at blanks: a TMPDIR with one is not used.
    std::optional<std::string> tmp = environment.Get("TMPDIR");
    const bool usable = tmp && !tmp->empty() && tmp->find_first_of(" \t") == std::string::npos;
    tmpDir_ = usable ? *tmp : "/tmp";
    runtimeBase_ = environment.Get("XDG_RUNTIME_DIR");
  }
  ~HostFileServices() override {
    // Handles the caller never closed are closed here, before the run directory and what is in it
    // are removed.
    for (auto& [handle, fd] : handles_) close(fd);
    RemoveRunDirectory();
  }

  int16_t LastCallFailed() const override { return error_ != 0 ? -1 : 0; }
  int ErrorNumber() const override { return error_; }
  std::string FailureReason() const override { return LastHostFailure(); }

  int16_t FileExists(std::string_view name) override;
  void GetFileInfo(std::string_view name, FileInfoRecord& info) override;
  void OpenHandle(std::string_view name, int16_t& handle) override;
  void CloseHandle(int16_t handle) override;
  void ReadBlock(int16_t handle, std::string& buffer) override;
  void WriteBlock(int16_t handle, std::string_view buffer) override;
  void SeekHandle(int16_t handle, int32_t& offset) override;
  int32_t HandleSize(int16_t handle) override;
  int16_t CurrentDriveLetter() override;
  std::string CurrentDirectory(std::string_view drive) override;

  // A name that does not resolve becomes an empty path. The whole-file helpers refuse an empty
  // path themselves; methods that call stat or unlink directly have to test for it first.
  std::string HostPath(std::string_view name) override {
    return drives_.Resolve(name).value_or(std::string());
  }
  std::optional<std::string> ReadWholeFile(std::string_view name) override {
    return ReadHostFile(HostPath(name));
  }
  bool WriteNewFile(std::string_view name, std::string_view bytes) override {
    return WriteHostFile(HostPath(name), bytes);
  }
  bool ReplaceFile(std::string_view name, std::string_view bytes) override {
    return ReplaceHostFile(HostPath(name), bytes);
  }
  bool AppendToFile(std::string_view name, std::string_view bytes) override {
    return AppendHostFile(HostPath(name), bytes);
  }
  bool DeleteFile(std::string_view name) override {
    std::string path = HostPath(name);
    return !path.empty() && unlink(path.c_str()) == 0;
  }
  std::unique_ptr<LockedFile> OpenLocked(std::string_view name, bool create) override {
    return OpenLockedHostFile(HostPath(name), create);
  }
  std::unique_ptr<LockedFile> OpenOwnLocked(std::string_view name) override {
    // Creates the file when it is missing and refuses a link in its place, whereas OpenLocked
    // follows links and creates only on request.
    return OpenLockedHostFile(HostPath(name), true, true);
  }
  LockAttempt TakeLockFile(std::string_view name) override;
  bool ReplaceNodeFile(const std::string& hostPath, std::string_view bytes) override {
    return verdax::ReplaceNodeFile(hostPath, bytes);
  }
  std::unique_ptr<NodeFile> CreateNodeFile(const std::string& hostPath,
                                           std::string_view bytes) override {
    return OpenNodeFile(hostPath, bytes);
  }
  std::string NodeFileProblem(const std::string& hostPath) override {
    return verdax::NodeFileProblem(hostPath);
  }
  std::string RunDirectory() override {
    if (runDirectory_.empty()) {
      // Made on first use and then kept. If making it fails the string stays empty, so the caller
      // gets an empty path and the next call tries again.
      runDirectory_ = MakePrivateDirectory(tmpDir_);
      NoteRunDirectory(runDirectory_);
    }
    return runDirectory_;
  }
  void RemoveRunDirectory() override {
    if (runDirectory_.empty()) return;
    // The note is cleared before the tree goes, so it does not name a directory that is already
    // partly removed.
    NoteRunDirectory({});
    RemoveHostTree(runDirectory_);
    runDirectory_.clear();
  }
  std::optional<int64_t> ModifiedSeconds(std::string_view name) override {
    const std::string path = HostPath(name);
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<int64_t>(info.st_mtime);
  }
  bool IsExecutableFile(std::string_view name) override {
    std::string path = HostPath(name);
    struct stat info {};
    // The regular-file test is needed because access with X_OK also succeeds on a directory that
    // may be searched.
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
  }

 private:
  // Starts a guarded service: clears the record, checks the name's length.
  bool StartWithName(std::string_view name) {
    error_ = 0;
    if (name.empty() || name.size() > kLongestName) {
      error_ = kBadName;
      return false;
    }
    return true;
  }
  // Sets the error for an unknown handle but does not clear an old one, so callers set error_ to 0
  // first.
  int FdOf(int16_t handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) {
      error_ = kBadHandle;
      return -1;
    }
    return it->second;
  }
  // The entries a find-first on name returns, directories included when asked.
  std::vector<std::pair<std::string, struct stat>> Matches(std::string_view name,
                                                           bool directories);

  DriveMap drives_;
  std::string tmpDir_;
  std::optional<std::string> runtimeBase_;
  std::string runDirectory_;
  // DOS handle to host descriptor. The map owns the descriptors: an entry leaves it only in
  // CloseHandle, and the destructor closes the rest.
  std::map<int16_t, int> handles_;
  int error_ = 0;
};

// An empty result has two meanings, told apart by error_: a bad drive or missing directory sets
// it, while a plain lack of matches leaves it 0. Callers must therefore clear it before the call,
// as StartWithName does.
std::vector<std::pair<std::string, struct stat>> HostFileServices::Matches(std::string_view name,
                                                                           bool directories) {
  std::vector<std::pair<std::string, struct stat>> found;
  std::optional<DriveMap::Split> split = drives_.ResolveParent(name);
  if (!split) {
    error_ = NumberForDosCode(kDosInvalidDrive);
    return found;
  }
  struct stat dirInfo {};
  if (stat(split->directory.c_str(), &dirInfo) != 0 || !S_ISDIR(dirInfo.st_mode)) {
    error_ = NumberForDosCode(kDosPathNotFound);
    return found;
  }
  std::vector<std::string> candidates;
  if (HasWildcard(split->last)) {
    for (const std::string& entry : ListDirectory(split->directory)) {
      if (WildcardMatch(split->last, entry)) candidates.push_back(entry);
    }
  } else if (std::optional<std::string> entry = FindEntry(split->directory, split->last)) {
    candidates.push_back(*entry);
  }
  for (const std::string& entry : candidates) {
    struct stat info {};
    // An entry deleted since the listing, or a link that points nowhere, is passed over without an
    // error.
    if (stat(JoinHostPath(split->directory, entry).c_str(), &info) != 0) continue;
    bool isDirectory = S_ISDIR(info.st_mode);
    // Devices, FIFOs and sockets are dropped whether or not directories are wanted.
    if (isDirectory ? directories : S_ISREG(info.st_mode)) found.emplace_back(entry, info);
  }
  return found;
}

namespace {

// Both locks of a node, let go together.
// Both locks of a node (or the twin alone), let go together; the twin's
// directory goes with the last of its files.
class TwinLocks : public HeldLock {
 public:
  TwinLocks(std::unique_ptr<HeldLock> named, std::unique_ptr<HeldLock> twin, std::string directory)
      : named_(std::move(named)), twin_(std::move(twin)), directory_(std::move(directory)) {}
  ~TwinLocks() override {
    // Both locks end before the rmdir, because each removes its own file as it goes and rmdir
    // refuses a directory that still has entries.
    named_.reset();
    twin_.reset();
    rmdir(directory_.c_str());  // not while another node's files are in it
  }
  TwinLocks(const TwinLocks&) = delete;
  TwinLocks& operator=(const TwinLocks&) = delete;

 private:
  std::unique_ptr<HeldLock> named_, twin_;
  std::string directory_;
};

}  // namespace

// Takes the lock at the given path and a twin of the same file name in the node's runtime
// directory. Either one being busy means the node is in use. Otherwise the caller gets both, or
// whichever one could be had, or the failure of the named lock.
LockAttempt HostFileServices::TakeLockFile(std::string_view name) {
  const std::string path = HostPath(name);
  LockAttempt named = TakeHostLockFile(path);
  if (named.busy) return named;
  // Saved now because the attempts on the twin below overwrite the thread's failure text.
  const std::string reason = named.held ? std::string() : LastHostFailure();
  struct stat info {};
  // A lock in a directory that is not there is nobody's node.
  if (path.empty() || stat(DirectoryOf(path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return named;
  }
  const size_t slash = path.rfind('/');
  std::string directory;
  LockAttempt twin;
  // Twice: another node's door may remove the directory, its last, meanwhile.
  for (int attempt = 0; attempt < 2 && !twin.held && !twin.busy; ++attempt) {
    directory = RuntimeNodeDirectory(runtimeBase_, DirectoryOf(path), true);
    if (!directory.empty()) twin = TakeHostLockFile(directory + "/" + path.substr(slash + 1));
  }
  // A named lock taken above is let go on this return, and its file is removed with it.
  if (twin.busy) return twin;  // its door runs, though the named lock was removed
  if (!twin.held) {
    // No runtime directory to be had: the named lock alone, or none.
    SetHostFailure(reason);
    return named;
  }
  if (!named.held) {
    // A held lock together with a problem tells the caller that the node is locked, but only by
    // the twin.
    twin.problem = reason;
    twin.held = std::make_unique<TwinLocks>(nullptr, std::move(twin.held), directory);
    return twin;
  }
  // The old pointers are moved into the new TwinLocks before the assignment, so neither lock is
  // released in between. The attempt's directory stays that of the named lock.
  named.held =
      std::make_unique<TwinLocks>(std::move(named.held), std::move(twin.held), directory);
  return named;
}

// Answers -1 for yes and 0 for no, with wildcards allowed; a directory does not count. A bad drive
// or path also answers 0, but leaves its number in error_.
int16_t HostFileServices::FileExists(std::string_view name) {
  if (!StartWithName(name)) return 0;
  // "No file matches" is an answer, not an error.
  return Matches(name, false).empty() ? 0 : -1;
}

void HostFileServices::GetFileInfo(std::string_view name, FileInfoRecord& info) {
  if (!StartWithName(name)) return;
  // A year of 0 marks a record that was not filled; the other fields keep what they held. A name
  // refused above leaves even the year untouched.
  info.year = 0;
  auto found = Matches(name, true);
  if (found.empty()) {
    // Only when Matches gave no closer reason; code 18 becomes 53, the same number as a missing
    // file.
    if (error_ == 0) error_ = NumberForDosCode(18);  // no more files
    return;
  }
  FillInfo(found.front().second, found.front().first, info);
}

void HostFileServices::OpenHandle(std::string_view name, int16_t& handle) {
  handle = -1;
  if (!StartWithName(name)) return;
  std::string path = HostPath(name);
  if (path.empty()) {
    error_ = NumberForDosCode(kDosInvalidDrive);
    return;
  }
  // The file must exist already, since nothing is created here: a missing one gives 53. A
  // directory or device comes back as EACCES or EISDIR, both of which give 75.
  int fd = OpenExistingForUpdate(path);
  if (fd < 0) {
    error_ = NumberForErrno(errno);
    return;
  }
  // Takes the lowest free number: with 5, 6 and 8 open the next is 7. The search stops at
  // INT16_MAX instead of overflowing, hence the second test for a number still in use.
  int16_t next = kFirstHandle;
  while (handles_.count(next) != 0 && next < INT16_MAX) ++next;
  if (handles_.count(next) != 0) {
    close(fd);
    error_ = NumberForDosCode(4);  // too many open files
    return;
  }
  handles_[next] = fd;
  handle = next;
}

void HostFileServices::CloseHandle(int16_t handle) {
  error_ = 0;
  int fd = FdOf(handle);
  if (fd < 0) return;
  // The entry goes before the close, so the handle is free again even when the close reports an
  // error.
  handles_.erase(handle);
  if (close(fd) != 0) error_ = NumberForErrno(errno);
}

void HostFileServices::ReadBlock(int16_t handle, std::string& buffer) {
  error_ = 0;
  int fd = FdOf(handle);
  if (fd < 0) return;
  if (buffer.empty()) {
    error_ = kZeroLength;
    return;
  }
  // Read into a string of its own, so that a failed read leaves the caller's buffer as it was.
  std::string got(buffer.size(), '\0');
  int64_t count = ReadFully(fd, got.data(), got.size());
  if (count < 0) {
    error_ = NumberForErrno(errno);
    return;
  }
  // The buffer keeps its length. With 128 bytes asked and 50 left in the file, the first 50 are
  // replaced, the other 78 stay as they were and the error is 62.
  buffer.replace(0, static_cast<size_t>(count), got, 0, static_cast<size_t>(count));
  if (static_cast<size_t>(count) < buffer.size()) error_ = kShortRead;
}

void HostFileServices::WriteBlock(int16_t handle, std::string_view buffer) {
  error_ = 0;
  int fd = FdOf(handle);
  if (fd < 0) return;
  if (buffer.empty()) {
    error_ = kZeroLength;
    return;
  }
  int64_t count = WriteFully(fd, buffer);
  // A full disk counts as a short write, 61, even when not one byte went out; other errors give
  // their own number only if nothing was written.
  if (count < 0 && errno != ENOSPC) {
    error_ = NumberForErrno(errno);
  } else if (count < static_cast<int64_t>(buffer.size())) {
    error_ = kShortWrite;
  }
}

void HostFileServices::SeekHandle(int16_t handle, int32_t& offset) {
  error_ = 0;
  int fd = FdOf(handle);
  if (fd < 0) return;
  // The offset counts from 0 at the start of the file. Seeking past the end succeeds without
  // growing the file; a negative offset fails with 127 and leaves the caller's value alone.
  off_t position = lseek(fd, offset, SEEK_SET);
  if (position < 0) {
    error_ = NumberForErrno(errno);
    return;
  }
  offset = static_cast<int32_t>(position);
}

int32_t HostFileServices::HandleSize(int16_t handle) {
  error_ = 0;
  int fd = FdOf(handle);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    error_ = NumberForErrno(errno);
    return -1;
  }
  // A file of 3 GB reports 2147483647 rather than a negative size, which would look like the -1 of
  // a failure.
  return info.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.st_size);
}

int16_t HostFileServices::CurrentDriveLetter() {
  error_ = 0;
  // The letter goes out as its character code, 67 for C.
  return static_cast<int16_t>(drives_.CurrentDrive());
}

std::string HostFileServices::CurrentDirectory(std::string_view drive) {
  error_ = 0;
  // Only the first character counts, in either case, so "c:" and "C" ask for the same drive; an
  // empty name means the current one.
  char letter = drive.empty() ? drives_.CurrentDrive() : drive[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (!drives_.Root(letter)) {
    error_ = NumberForDosCode(kDosInvalidDrive);
    return {};
  }
  // A drive that does not hold the working directory is at its root.
  std::string below = drives_.WorkingDirectoryBelow(letter).value_or(std::string());
  for (char& c : below) {
    if (c == '/') c = '\\';
  }
  // The result starts with a backslash and names no drive: "boards/main" becomes "\boards\main",
  // and the root is "\" alone.
  return "\\" + below;
}

}  // namespace

std::unique_ptr<FileServices> MakeHostFileServices(const Environment& environment,
                                                   std::string workingDirectory) {
  // The services are always given a path from the root: an empty directory means the current one,
  // and a relative one is joined to it, so "boards" started in /srv becomes /srv/boards.
  if (workingDirectory.empty() || workingDirectory[0] != '/') {
    std::string current = CurrentHostDirectory();
    workingDirectory = workingDirectory.empty() ? current : JoinHostPath(current, workingDirectory);
  }
  return std::make_unique<HostFileServices>(environment, std::move(workingDirectory));
}

}  // namespace verdax
