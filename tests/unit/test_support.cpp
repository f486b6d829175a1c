#include "test_support.h"

#include "platform/host_factories.h"

namespace verdax::testing {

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
