/*
 * Makes a uniquely named directory under the system's temporary path, reads and writes files below
 * it, and removes the tree on destruction. File names resolve against path_, but removal goes by
 * top_, so a nested directory leaves no parents behind.
 */
#include "scratch_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace verdax::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "verdax-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
  top_ = path_ = std::filesystem::canonical(pattern);
}

// Once the delegated constructor has finished, a throw from create_directories still runs the
// destructor, which removes top_.
ScratchDir::ScratchDir(const std::string& below) : ScratchDir() {
  path_ = top_ / below;
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(top_, ignored);
}

void ScratchDir::Write(const std::string& relative, const std::string& bytes) const {
  const auto target = path_ / relative;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string, just like an empty one.
std::string ScratchDir::Read(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool ScratchDir::Exists(const std::string& relative) const {
  return std::filesystem::exists(path_ / relative);
}

}  // namespace verdax::testing
