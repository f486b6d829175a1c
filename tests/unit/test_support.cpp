#include "test_support.h"

#include "platform/host_factories.h"

namespace verdax::testing {

namespace {
std::unique_ptr<FileServices> FilesFor(MapEnvironment& environment, const ScratchDir& dir,
                                       const ScratchDir& runtime) {
  environment.values["TMPDIR"] = dir.path().string();
  // The node locks' twins in a runtime directory of the test's own.
  environment.values["XDG_RUNTIME_DIR"] = runtime.path().string();
  return MakeHostFileServices(environment, dir.path().string());
}
}  // namespace

FakeHost::FakeHost()
    : files(FilesFor(environment, dir, runtime)),
      host{link, console, clock, *files, runner, environment} {
  // A scripted caller hangs up when the script is spent; with the idle limit
  // on, a call would instead wait it out. The idle tests set their own.
  environment.values.emplace("VERDAX_IDLE_MINUTES", "0");
}

}  // namespace verdax::testing
