// platform/host/: files and paths, the node's files, clock, environment, signals, processes.
// Whole-file operations on host paths, for the file services. An empty path
// always fails. Files made here are created with mode 0644 (less by umask).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/host_failure.h"

namespace verdax {

// A regular file's bytes; nothing for a missing file, a directory, a device.
[[nodiscard]] std::optional<std::string> ReadHostFile(const std::string& path);
bool WriteHostFile(const std::string& path, std::string_view bytes);
// New file beside the old one, then renamed over it; the old mode (and,
// where allowed, owner) is kept. The old file stays whole on any failure.
bool ReplaceHostFile(const std::string& path, std::string_view bytes);
bool AppendHostFile(const std::string& path, std::string_view bytes);
// noFollow: never through a link (the door's own files).
[[nodiscard]] std::unique_ptr<LockedFile> OpenLockedHostFile(const std::string& path, bool create,
                                                             bool noFollow = false);
[[nodiscard]] LockAttempt TakeHostLockFile(const std::string& path);
// mkdtemp below parent (mode 0700); "" when it cannot be made.
[[nodiscard]] std::string MakePrivateDirectory(const std::string& parent);
// Removes a directory and everything below it, without following links.
void RemoveHostTree(const std::string& path);

// Descriptor on an existing regular file, opened for reading and writing; -1 with errno.
[[nodiscard]] int OpenExistingForUpdate(const std::string& path);
// As many bytes as asked unless the file ends; -1 when nothing could be read.
int64_t ReadFully(int fd, char* data, size_t length);
// Bytes written; -1 when nothing could be written.
int64_t WriteFully(int fd, std::string_view bytes);
[[nodiscard]] std::string CurrentHostDirectory();
// strerror(errno), EIO's words when errno is 0.
[[nodiscard]] std::string LastErrnoText();

}  // namespace verdax
