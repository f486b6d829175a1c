// A scratch directory for a test, removed at its end.
#pragma once

#include <filesystem>
#include <string>

namespace verdax::testing {

class ScratchDir {
 public:
  ScratchDir();
  // The directory is `below` inside a fresh scratch directory (made with its
  // parents), for a board deep in a tree; the whole scratch goes at the end.
  explicit ScratchDir(const std::string& below);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Writes a file below the directory (directories made as needed).
  void Write(const std::string& relative, const std::string& bytes) const;
  [[nodiscard]] std::string Read(const std::string& relative) const;
  [[nodiscard]] bool Exists(const std::string& relative) const;

 private:
  std::filesystem::path top_;
  std::filesystem::path path_;
};

}  // namespace verdax::testing
