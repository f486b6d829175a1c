#include "platform/host/host_file_io.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/node_files.h"

namespace verdax {

namespace {

constexpr mode_t kNewFileMode = 0644;

thread_local std::string lastFailure;

// Keeps errno's words for the failure just seen; returns false for the caller to pass on.
bool Failed() {
  lastFailure = std::strerror(errno != 0 ? errno : EIO);
  return false;
}

// A name on a drive the host has no directory for.
bool NoPath() {
  lastFailure = "the name is on a drive with no directory";
  return false;
}

int OpenRetrying(const std::string& path, int flags, mode_t mode = kNewFileMode) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Failed();
  return fd;
}

bool IsRegular(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Closes, reporting a failed close (a late write error on some file systems).
bool CloseChecked(int fd) { return close(fd) == 0 || Failed(); }

class HostLockedFile : public LockedFile {
 public:
  explicit HostLockedFile(int fd) : fd_(fd) {}
  ~HostLockedFile() override { close(fd_); }  // the lock goes with the descriptor
  HostLockedFile(const HostLockedFile&) = delete;
  HostLockedFile& operator=(const HostLockedFile&) = delete;

  int64_t Size() override {
    struct stat info {};
    return fstat(fd_, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
  }
  std::string ReadAt(int64_t offset, int64_t length) override {
    if (offset < 0 || length <= 0) return {};
    std::string bytes(static_cast<size_t>(length), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t got = pread(fd_, bytes.data() + done, bytes.size() - done,
                          static_cast<off_t>(offset + static_cast<int64_t>(done)));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
  }
  bool WriteAt(int64_t offset, std::string_view bytes) override {
    if (offset < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = pwrite(fd_, bytes.data() + done, bytes.size() - done,
                           static_cast<off_t>(offset + static_cast<int64_t>(done)));
      if (put < 0 && errno == EINTR) continue;
      if (put == 0) errno = ENOSPC;
      if (put <= 0) return Failed();
      done += static_cast<size_t>(put);
    }
    return true;
  }
  bool Truncate(int64_t size) override {
    int result;
    do {
      result = ftruncate(fd_, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 || Failed();
  }

 private:
  int fd_;
};

// Waits for the exclusive lock on the whole file; -1 when it cannot be had.
int LockWhole(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int result;
  do {
    result = fcntl(fd, F_SETLKW, &lock);  // sleeps in the kernel until the other node lets go
  } while (result != 0 && errno == EINTR);
  return result;
}

// True while the descriptor is still the file the path names.
bool StillAtPath(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The lock lives on the open file description (OFD), not the process: a
// second door in the same process (a test) is refused like one in another,
// and the lock goes with the descriptor when a door ends in any way.
class HostHeldLock : public HeldLock {
 public:
  HostHeldLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~HostHeldLock() override {
    // Removed while still locked: a door that opened the old file meanwhile
    // finds it gone from the path once it has the lock, and makes a new one.
    // Only our own file: not one put in its place after ours was removed.
    RemoveIfStillOpen(fd_, path_);
    close(fd_);
  }
  HostHeldLock(const HostHeldLock&) = delete;
  HostHeldLock& operator=(const HostHeldLock&) = delete;

 private:
  int fd_;
  std::string path_;
};

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP) {
    rmdir(path);
  } else {
    unlink(path);
  }
  return 0;
}

}  // namespace

int64_t ReadFully(int fd, char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t got = read(fd, data + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t WriteFully(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      Failed();
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    if (put == 0) {
      errno = ENOSPC;
      Failed();
      break;
    }
    done += static_cast<size_t>(put);
  }
  return static_cast<int64_t>(done);
}

int OpenExistingForUpdate(const std::string& path) {
  int fd = OpenRetrying(path, O_RDWR | O_NONBLOCK);
  if (fd < 0) return -1;
  if (!IsRegular(fd)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::optional<std::string> ReadHostFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // Non-blocking open so a FIFO in the way cannot hang the door.
  int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  if (!IsRegular(fd)) {
    close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char chunk[65536];
  for (;;) {
    int64_t got = ReadFully(fd, chunk, sizeof chunk);
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    bytes.append(chunk, static_cast<size_t>(got));
    if (got < static_cast<int64_t>(sizeof chunk)) break;
  }
  close(fd);
  return bytes;
}

bool WriteHostFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) return NoPath();
  int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return false;
  bool written = WriteFully(fd, bytes) == static_cast<int64_t>(bytes.size());
  return CloseChecked(fd) && written;
}

bool ReplaceHostFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) return NoPath();
  // Through a link, the file it points at is the one replaced.
  std::string target = path;
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) != nullptr) target = real;
  struct stat old {};
  bool hadOld = stat(target.c_str(), &old) == 0;
  if (hadOld && !S_ISREG(old.st_mode)) return false;

  static unsigned counter = 0;
  size_t slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? "." : target.substr(0, slash);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temporary = directory + "/." + base + ".new-" + std::to_string(getpid()) + "-" +
                          std::to_string(++counter);
  int fd = OpenRetrying(temporary, O_WRONLY | O_CREAT | O_EXCL);
  if (fd < 0) return false;
  bool ok = true;
  if (hadOld) {
    ok = fchmod(fd, old.st_mode & 07777) == 0 || Failed();
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only the owner or root may give a file away; the mode still holds.
    }
  }
  ok = ok && WriteFully(fd, bytes) == static_cast<int64_t>(bytes.size());
  ok = ok && (fsync(fd) == 0 || Failed());
  ok = CloseChecked(fd) && ok;
  ok = ok && (rename(temporary.c_str(), target.c_str()) == 0 || Failed());
  if (!ok) unlink(temporary.c_str());
  return ok;
}

bool AppendHostFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) return NoPath();
  int fd = OpenRetrying(path, O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) return false;
  bool written = WriteFully(fd, bytes) == static_cast<int64_t>(bytes.size());
  return CloseChecked(fd) && written;
}

std::unique_ptr<LockedFile> OpenLockedHostFile(const std::string& path, bool create,
                                               bool noFollow) {
  if (path.empty()) {
    NoPath();
    return nullptr;
  }
  for (;;) {
    int fd = OpenRetrying(path, O_RDWR | O_NONBLOCK | (create ? O_CREAT : 0) |
                                    (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) {
      if (noFollow && !NodeFileProblem(path).empty()) lastFailure = NodeFileProblem(path);
      return nullptr;
    }
    if (!IsRegular(fd)) {
      close(fd);
      lastFailure = noFollow ? NodeFileProblem(path) : "not a regular file";
      return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (LockWhole(fd) != 0) {
      Failed();
      close(fd);
      return nullptr;
    }
    // The sysop's tool replaces the file by renaming a new one over it while
    // it holds the lock: what we waited on may be the old, unlinked file, and
    // a write there would be lost. Take the file that is at the path now.
    if (StillAtPath(fd, path)) return std::make_unique<HostLockedFile>(fd);
    close(fd);
  }
}

LockAttempt TakeHostLockFile(const std::string& path) {
  if (path.empty()) {
    NoPath();
    return {};
  }
  for (;;) {
    // Never through a link, never waiting on a FIFO: a lock that is not a
    // regular file of its own is no lock.
    int fd = OpenRetrying(path, O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
      if (const std::string problem = NodeFileProblem(path); !problem.empty()) {
        lastFailure = problem;
      }
      return {};
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(fd);
      lastFailure = NodeFileProblem(path);
      if (lastFailure.empty()) lastFailure = "it is not a regular file";
      return {};
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      const bool busy = errno == EAGAIN || errno == EACCES;
      if (!busy) Failed();
      char text[32] = {};
      const ssize_t got = pread(fd, text, sizeof text - 1, 0);
      close(fd);
      LockAttempt attempt;
      attempt.busy = busy;
      if (got > 0) attempt.holderPid = std::atoi(text);
      return attempt;
    }
    if (!StillAtPath(fd, path)) {  // removed by its last holder meanwhile
      close(fd);
      continue;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
      // The lock holds without the note; only the busy message lacks the id.
    }
    LockAttempt attempt;
    attempt.held = std::make_unique<HostHeldLock>(fd, path);
    attempt.directory = DirectoryOf(path);
    return attempt;
  }
}

std::string MakePrivateDirectory(const std::string& parent) {
  std::string pattern = parent;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += "verdax-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

void RemoveHostTree(const std::string& path) {
  if (path.empty()) return;
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string LastHostFailure() { return lastFailure; }

void SetHostFailure(std::string reason) { lastFailure = std::move(reason); }

std::string LastErrnoText() { return std::strerror(errno != 0 ? errno : EIO); }

std::string CurrentHostDirectory() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return "/";
  return buffer;
}

}  // namespace verdax
