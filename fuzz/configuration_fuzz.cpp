// VERDAX.CFG as any bytes: read into its slots and settings, then the node file step.
#include "fuzz_input.h"
#include "session/configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace verdax;
  fuzz::FuzzSession run;
  run.Write("VERDAX.CFG", fuzz::AsText(data, size));
  DoorSession& session = run.session;
  fuzz::Require(ReadConfiguration(session, run.HostPath("VERDAX.CFG")));
  // The node file is the same bytes, so multi-node mode is taken when they say "Y".
  session.commandLine = "1";
  run.Write("verdax1.cfg", fuzz::AsText(data, size));
  try {
    SelectNodeConfiguration(session);
  } catch (const ProgramEnd&) {
  }
  return 0;
}
