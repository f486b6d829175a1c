/*
 * Creates, reads, rewrites and removes small files that other processes may be using or replacing
 * at the same time. ReplaceNodeFile writes a temporary file and renames it into place, so a reader
 * sees the old content or the new, not a mixture. OpenNodeFile follows that with OpenOwnNodeFile,
 * which checks that the path still leads to such a file, and wraps the descriptor in an object
 * that removes the file when destroyed. Removal compares device and inode first, so a successor
 * under the same name is left alone. Several failure paths leave their reason in SetHostFailure.
 */
#include "platform/node_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/host/host_file_io.h"

namespace verdax {

namespace {

// An empty result means a regular file; other kinds give words that fit into a message.
std::string KindProblem(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISLNK(mode)) return "it is a symbolic link";
  if (S_ISFIFO(mode)) return "it is a FIFO";
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is a device";
}

// Returns false so that a caller can record the reason and fail in one statement.
bool FailedWith(const std::string& reason) {
  SetHostFailure(reason);
  return false;
}

// A directory this user alone may change, made when asked: not a link, its own.
bool OwnDirectory(const std::string& path, bool create) {
  // An existing entry is no failure yet: the lstat below decides whether it is a real directory of
  // this user without write permission for group or others.
  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 022) == 0;
}

// A base directory for the user's own one: a directory we may write to.
bool UsableBase(const std::string& path) {
  struct stat info {};
  // stat follows links here, unlike in OwnDirectory, so a base may itself be a link to a
  // directory.
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

// FNV-1a: a short, stable key of the board's whole path.
std::string PathKey(const std::string& path) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  // Sixteen hexadecimal digits and the closing NUL; the zero padding keeps each key the same
  // length.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

// A path that does not exist gives the same empty answer as a regular file. lstat reports a link
// as a link, whatever it points to.
std::string NodeFileProblem(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  return KindProblem(info.st_mode);
}

bool ReplaceNodeFile(const std::string& path, std::string_view bytes, int mode) {
  if (path.empty()) return FailedWith("no path");
  const size_t slash = path.rfind('/');
  // The temporary file sits beside the target because rename cannot cross file systems. For
  // /b/node and process 41 it is /b/.node.new-41. Without a slash, npos + 1 wraps to 0 and the
  // whole path is the name.
  const std::string temporary = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) +
                                "." + path.substr(slash + 1) + ".new-" + std::to_string(getpid());
  int fd = -1;
  // The second attempt is for the case where the first found a leftover and removed it.
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    do {
      fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    // One left by a process of this number that ended half-way (or put there
    // by someone): it is only a name, removed, never written through.
    if (fd < 0 && errno == EEXIST) unlink(temporary.c_str());
  }
  if (fd < 0) return FailedWith(NodeFileProblem(temporary).empty() ? LastErrnoText()
                                                                   : NodeFileProblem(temporary));
  bool ok = WriteFully(fd, bytes) == static_cast<int64_t>(bytes.size());
  // fchmod is not subject to the umask, which may have narrowed the 0644 given to open. A negative
  // mode leaves the permissions alone.
  if (mode >= 0 && fchmod(fd, static_cast<mode_t>(mode)) != 0) ok = FailedWith(LastErrnoText());
  // close comes first in the condition so that it runs even after a failed write; its own failure
  // counts too, as some file systems report write errors only then.
  ok = close(fd) == 0 && ok;
  if (ok) {
    // rename replaces a link or a FIFO put at path itself, never what it names;
    // a directory there makes it fail.
    if (rename(temporary.c_str(), path.c_str()) == 0) return true;
    SetHostFailure(LastErrnoText());
  }
  unlink(temporary.c_str());
  return false;
}

int OpenOwnNodeFile(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetHostFailure(LastErrnoText());
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      info.st_nlink != 1 || info.st_size != size) {
    // Not the file just renamed there (another file, or a hard link to one,
    // put in its place meanwhile): never written.
    SetHostFailure("it changed as it was made");
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

class HostNodeFile : public NodeFile {
 public:
  HostNodeFile(int fd, std::string path, size_t size)
      : fd_(fd), path_(std::move(path)), size_(size) {}
  ~HostNodeFile() override {
    // Must come before close: while the descriptor is open its inode number cannot be reused, so a
    // match really means this file.
    RemoveIfStillOpen(fd_, path_);
    close(fd_);
  }
  HostNodeFile(const HostNodeFile&) = delete;
  HostNodeFile& operator=(const HostNodeFile&) = delete;

  // Writes in place, so the inode that RemoveIfStillOpen compares stays the same. Going from 12
  // bytes to 9, the last 3 old bytes are cut off afterwards; size_ changes only after everything
  // succeeded.
  bool Rewrite(std::string_view bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return FailedWith(put == 0 ? "No space left on device" : LastErrnoText());
      done += static_cast<size_t>(put);
    }
    if (bytes.size() < size_ && ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0) {
      return FailedWith(LastErrnoText());
    }
    size_ = bytes.size();
    return true;
  }

 private:
  int fd_;
  std::string path_;
  size_t size_;
};

}  // namespace

std::unique_ptr<NodeFile> OpenNodeFile(const std::string& path, std::string_view bytes) {
  if (!ReplaceNodeFile(path, bytes)) return nullptr;
  const int fd = OpenOwnNodeFile(path, static_cast<off_t>(bytes.size()));
  if (fd < 0) return nullptr;
  return std::make_unique<HostNodeFile>(fd, path, bytes.size());
}

std::optional<std::string> ReadNodeFile(const std::string& path) {
  int fd;
  do {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, which the S_ISREG
    // test then turns away.
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> bytes;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string text(static_cast<size_t>(info.st_size) + 1, '\0');
    const int64_t got = ReadFully(fd, text.data(), text.size());
    if (got >= 0) {
      // Cuts the buffer to what was read, so an empty file gives an empty string while a failed
      // read gives nothing.
      text.resize(static_cast<size_t>(got));
      bytes = std::move(text);
    }
  }
  close(fd);
  return bytes;
}

void RemoveIfStillOpen(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino) {
    unlink(path.c_str());
  }
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

void RemoveIfStill(const std::string& path, const FileIdentity& identity) {
  const FileIdentity now = IdentityOf(path);
  // Inode 0 is what IdentityOf gives for a missing file, so an identity taken from one removes
  // nothing.
  if (identity.inode != 0 && now.device == identity.device && now.inode == identity.inode) {
    unlink(path.c_str());
  }
}

LockProbe ProbeNodeLock(const std::string& path) {
  LockProbe probe;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return probe;
  struct stat info {};
  struct flock lock {};
  // Asking about a write lock brings up shared locks as well as exclusive ones. The zeroed start
  // and length cover the whole file, and the kernel answers F_UNLCK when nothing conflicts.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fcntl(fd, F_OFD_GETLK, &lock) == 0 &&
      lock.l_type != F_UNLCK) {
    probe.held = true;
    char text[32] = {};
    // The holder's number comes from the file's text, because the kernel reports no process for a
    // lock owned by an open file description. The last byte of the buffer stays zero for atoll.
    if (pread(fd, text, sizeof text - 1, 0) > 0) probe.holderPid = std::atoll(text);
  }
  close(fd);
  return probe;
}

// Prefers the given base, then /run/lock, then /tmp. Below it come one directory per user and one
// per board, both of which must pass OwnDirectory; if either fails, the result is empty.
std::string RuntimeNodeDirectory(const std::optional<std::string>& runtimeBase,
                                 const std::string& boardDirectory, bool create) {
  std::string base = "/tmp";
  if (runtimeBase && UsableBase(*runtimeBase)) {
    base = *runtimeBase;
  } else if (UsableBase("/run/lock")) {
    base = "/run/lock";
  }
  const std::string own = base + "/verdax-" + std::to_string(geteuid());
  if (!OwnDirectory(own, create)) return {};
  // The board's whole path, not a name of it: two boards never share a key.
  char real[PATH_MAX];
  // Resolving links gives a board reached through different paths the same key.
  const std::string board =
      realpath(boardDirectory.c_str(), real) != nullptr ? std::string(real) : boardDirectory;
  const std::string directory = own + "/" + PathKey(board);
  return OwnDirectory(directory, create) ? directory : std::string();
}

// "node" gives ".", "/node" gives "/", and "/b/node" gives "/b".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace verdax
