// Shared pieces of the fuzz targets: the input cut into chunks, and a door
// session on the in-memory host whose files live in a scratch directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_factories.h"
#include "call/door_session.h"
#include "terminal/program_end.h"
#include "test_support.h"

namespace verdax::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Each chunk is led by a length byte (0 stands for 256); a short tail is the
// last chunk. Lets one input stand for a caller sending in many pieces.
inline std::vector<std::string> Chunks(std::string_view input) {
  std::vector<std::string> chunks;
  while (!input.empty()) {
    size_t length = static_cast<unsigned char>(input[0]);
    if (length == 0) length = 256;
    input.remove_prefix(1);
    length = std::min(length, input.size());
    chunks.emplace_back(input.substr(0, length));
    input.remove_prefix(length);
  }
  return chunks;
}

// A session on a fresh in-memory host. Its files live in one scratch
// directory per process, emptied for every input (a new directory each time
// would cost more than most inputs).
struct FuzzSession {
  static verdax::testing::ScratchDir& Dir() {
    static verdax::testing::ScratchDir dir;
    return dir;
  }
  FuzzSession() {
    for (const auto& entry : std::filesystem::directory_iterator(Dir().path()))
      std::filesystem::remove_all(entry.path());
    environment.values["TMPDIR"] = Dir().path().string();
  }
  MemoryLink link;
  MemoryConsole console;
  VirtualClock clock{link, console};
  MapEnvironment environment;
  std::unique_ptr<FileServices> files = MakeHostFileServices(environment, Dir().path().string());
  ScriptedRunner runner;
  Host host{link, console, clock, *files, runner, environment};
  DoorSession session{host};

  void Write(const std::string& name, std::string_view bytes) {
    Dir().Write(name, std::string(bytes));
  }
  [[nodiscard]] std::string Read(const std::string& name) const { return Dir().Read(name); }
  [[nodiscard]] std::string HostPath(const std::string& name) const {
    return (Dir().path() / name).string();
  }
  void OpenLink() {
    int16_t irq = 0;
    link.OpenPort(1, irq, 8, 0, 38400, 3, 0);
  }
};

// A broken invariant is a finding: abort so libFuzzer keeps the input.
inline void Require(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace verdax::fuzz
