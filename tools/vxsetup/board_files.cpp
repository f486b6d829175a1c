// Reading and writing the board's files, and finding the shipped screens.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "vxsetup.h"

namespace verdax::vxsetup {

namespace fs = std::filesystem;

void Tool::Warn(std::string_view message) const { err << "vxsetup: warning: " << message << "\n"; }
void Tool::Note(std::string_view message) const { out << message << "\n"; }

std::string BoardPath(const Tool& tool, std::string_view name) {
  return tool.files->HostPath(name);
}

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
  const fs::path target(path);
  const fs::path temporary =
      target.parent_path() / ("." + target.filename().string() + ".vxsetup-new");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw ToolError("cannot write " + temporary.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw ToolError("cannot write " + temporary.string() + " (disk full?)");
    }
  }
  std::error_code error;
  if (fs::exists(target, error)) {
    fs::permissions(temporary, fs::status(target, error).permissions(), error);
  }
  fs::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw ToolError("cannot replace " + path + ": " + error.message());
  }
}

namespace {

bool HoldsScreenSources(const fs::path& dir) {
  std::error_code ignored;
  return fs::is_regular_file(dir / "opening.ans", ignored);
}

}  // namespace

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
