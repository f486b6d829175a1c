// A scratch directory for a test, removed at its end.
#pragma once

#include <filesystem>
#include <string>

namespace verdax::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Writes a file below the directory (directories made as needed).
  void Write(const std::string& relative, const std::string& bytes) const;
  [[nodiscard]] std::string Read(const std::string& relative) const;
  [[nodiscard]] bool Exists(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace verdax::testing
