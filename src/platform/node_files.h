// Files the door makes for a call beside the board's data: the node's lock,
// status and shared screen. Whoever can write the board directory can put a
// link, a FIFO, a device or a directory where one of them goes: none is ever
// followed, opened so that it blocks, or written through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <memory>

#include <sys/types.h>

#include "platform/files.h"
#include "platform/host_failure.h"

namespace verdax {

// Why the entry at path cannot be a node file ("it is a symbolic link", "it
// is a FIFO", a directory, a device, a socket); "" for a regular file or
// nothing at all.
[[nodiscard]] std::string NodeFileProblem(const std::string& path);

// A new file (O_EXCL, never through a link) in path's directory, renamed over
// path, with mode when one is given. No fsync: the file dies with the call.
// False with LastHostFailure.
bool ReplaceNodeFile(const std::string& path, std::string_view bytes, int mode = -1);

// ReplaceNodeFile with bytes, then the file opened again (never through a
// link, checked to be the one just put there) and kept open for rewrites
// in place; nullptr with LastHostFailure.
[[nodiscard]] std::unique_ptr<NodeFile> OpenNodeFile(const std::string& path,
                                                     std::string_view bytes);
// That descriptor for a mapping (the shared screen): -1 with LastHostFailure.
[[nodiscard]] int OpenOwnNodeFile(const std::string& path, off_t size);

// A regular file's bytes, opened without following a link or waiting on a
// FIFO; nothing for none (also for one that goes between two looks).
[[nodiscard]] std::optional<std::string> ReadNodeFile(const std::string& path);

// Removes path when it is still the file open on fd (not one put there since).
void RemoveIfStillOpen(int fd, const std::string& path);

// Which file is at path now (not following a link); 0, 0 for none.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
};
[[nodiscard]] FileIdentity IdentityOf(const std::string& path);
// Removes path when it is still that file: one a door has made since stays.
void RemoveIfStill(const std::string& path, const FileIdentity& identity);

struct LockProbe {
  bool held = false;      // a running door holds it, on this host or another
  int64_t holderPid = 0;  // that door's process as its file says (0: not said)
};
// Asks the kernel whether the lock file at path is held (F_OFD_GETLK). A
// missing file, or anything but a regular file, holds nothing.
[[nodiscard]] LockProbe ProbeNodeLock(const std::string& path);

// The directory of this user's node files for a board directory: under
// runtimeBase ($XDG_RUNTIME_DIR when it is this user's), else /run/lock, else
// /tmp: verdax-<uid>/<key of the board's whole path>. With create it is made
// (mode 0700) where missing; "" when it is not there, or not this user's own.
[[nodiscard]] std::string RuntimeNodeDirectory(const std::optional<std::string>& runtimeBase,
                                               const std::string& boardDirectory, bool create);
// The directory part of a host path ("." for a bare name).
[[nodiscard]] std::string DirectoryOf(const std::string& path);

}  // namespace verdax
