// Reading and writing the board's files, and finding the shipped screens.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/host/host_file_io.h"
#include "platform/node_files.h"
#include "vxsetup.h"

namespace verdax::vxsetup {

namespace fs = std::filesystem;

// Warnings go to err and notes to out, so the two can be redirected apart. Neither one stops the
// command.
void Tool::Warn(std::string_view message) const { err << "vxsetup: warning: " << message << "\n"; }
void Tool::Note(std::string_view message) const { out << message << "\n"; }

std::string BoardPath(const Tool& tool, std::string_view name) {
  return tool.files->HostPath(name);
}

// A lookup that fails, for example in a directory that may not be searched, counts as absent: the
// error_code form returns false and does not throw.
bool PathExists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

std::optional<std::string> ReadFileIfPresent(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  // Gone between the look and the open (a door's status file at its end).
  if (!in && !fs::exists(path, error)) return std::nullopt;
  if (!in) throw ToolError("cannot read " + path);
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) throw ToolError("cannot read " + path);
  return contents.str();
}

std::string ReadFileBytes(const std::string& path) {
  auto bytes = ReadFileIfPresent(path);
  if (!bytes) throw ToolError(path + ": no such file");
  return *bytes;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  // The new file is made O_EXCL beside the old one, never through a link put
  // where it goes, and takes the old file's permissions.
  std::error_code error;
  const fs::file_status old = fs::status(path, error);
  const int mode = fs::exists(old) ? static_cast<int>(old.permissions()) & 07777 : -1;
  if (!ReplaceNodeFile(path, bytes, mode)) {
    throw ToolError("cannot replace " + path + ": " + LastHostFailure());
  }
}

namespace {

bool HoldsScreenSources(const fs::path& dir) {
  std::error_code ignored;
  return fs::is_regular_file(dir / "opening.ans", ignored);
}

}  // namespace

// A directory given by the user is used or refused; the search below never replaces it.
std::string FindScreenSources(const std::optional<std::string>& given) {
  if (given) {
    if (!HoldsScreenSources(*given)) {
      throw ToolError(*given + " holds no screen sources (opening.ans is missing)");
    }
    return *given;
  }
  std::vector<fs::path> candidates;
  std::error_code error;
  // An installed vxsetup lives in <prefix>/bin; its screens in <prefix>/share.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  // For /opt/v/bin/vxsetup this gives /opt/v/share/verdax/screens.
  if (!error) candidates.push_back(self.parent_path().parent_path() / "share/verdax/screens");
#ifdef VXSETUP_SOURCE_SCREENS
  candidates.emplace_back(VXSETUP_SOURCE_SCREENS);
#endif
  for (const auto& candidate : candidates) {
    if (HoldsScreenSources(candidate)) return candidate.string();
  }
  std::string tried;
  for (const auto& candidate : candidates) tried += "\n  " + candidate.string();
  throw ToolError("cannot find the screen sources; give them with --screens DIR. Looked in:" +
                  tried);
}

}  // namespace verdax::vxsetup
