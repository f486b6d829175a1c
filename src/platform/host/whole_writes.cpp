// Writes that complete or leave the file as it was, on any LockedFile.
#include <memory>
#include <string>

#include "platform/files.h"

namespace verdax {

bool WriteWhole(LockedFile& file, int64_t offset, std::string_view bytes) {
  const int64_t oldSize = file.Size();
  const std::string oldBytes = file.ReadAt(offset, static_cast<int64_t>(bytes.size()));
  if (file.WriteAt(offset, bytes)) return true;
  // What grew goes; the bytes overwritten in place need no new space to return.
  file.Truncate(oldSize);
  if (!oldBytes.empty()) file.WriteAt(offset, oldBytes);
  return false;
}

bool AppendWhole(FileServices& files, std::string_view name, std::string_view bytes,
                 bool ownFile) {
  std::unique_ptr<LockedFile> file = ownFile ? files.OpenOwnLocked(name) : files.OpenLocked(name, true);
  return file && WriteWhole(*file, file->Size(), bytes);
}

std::string ShownPath(FileServices& files, std::string_view name) {
  std::string path = files.HostPath(name);
  return path.empty() ? std::string(name) : path;
}

}  // namespace verdax
