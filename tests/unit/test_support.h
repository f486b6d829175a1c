// A whole host made of in-memory parts (and real files in a scratch
// directory), so a call runs in a test on the virtual clock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/memory_host.h"

namespace verdax::testing {

// A scratch directory removed at the end of the test.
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

struct FakeHost {
  FakeHost();
  ScratchDir dir;  // the door's working directory
  MemoryLink link;
  MemoryConsole console;
  VirtualClock clock{link, console};
  MapEnvironment environment;
  std::unique_ptr<FileServices> files;
  ScriptedRunner runner;
  Host host;
};

}  // namespace verdax::testing
