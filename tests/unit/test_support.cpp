#include "test_support.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/host_factories.h"

namespace verdax::testing {

ScratchDir::ScratchDir() {
  std::random_device random;
  auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("verdax-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory");
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::string& relative, const std::string& bytes) const {
  auto target = path_ / relative;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDir::Read(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool ScratchDir::Exists(const std::string& relative) const {
  return std::filesystem::exists(path_ / relative);
}

namespace {
std::unique_ptr<FileServices> FilesFor(MapEnvironment& environment, const ScratchDir& dir) {
  environment.values["TMPDIR"] = dir.path().string();
  return MakeHostFileServices(environment, dir.path().string());
}
}  // namespace

FakeHost::FakeHost()
    : files(FilesFor(environment, dir)),
      host{link, console, clock, *files, runner, environment} {}

}  // namespace verdax::testing
