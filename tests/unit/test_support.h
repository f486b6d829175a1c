// A whole host made of in-memory parts (and real files in a scratch
// directory), so a call runs in a test on the virtual clock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/host.h"
#include "memory_host.h"
#include "scratch_dir.h"

namespace verdax::testing {

struct FakeHost {
  FakeHost();
  ScratchDir dir;  // the door's working directory
  ScratchDir runtime;  // its user's runtime directory
  MemoryLink link;
  MemoryConsole console;
  VirtualClock clock{link, console};
  MapEnvironment environment;
  std::unique_ptr<FileServices> files;
  ScriptedRunner runner;
  Host host;
};

}  // namespace verdax::testing
