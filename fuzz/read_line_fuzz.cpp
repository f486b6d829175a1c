// ReadLine with the caller's bytes arriving in arbitrary chunks (some of them
// keys at the local keyboard) until the caller hangs up: every line it returns
// is short, and the wait for the next chunk never spins. An odd first byte
// makes the caller a UTF-8 one, whose bytes pass the charset decoder.
#include "fuzz_input.h"
#include "terminal/input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace verdax;
  fuzz::FuzzSession run;
  run.OpenLink();
  if (size > 0 && (data[0] & 1) != 0) run.session.callerLink.SetCharset(CallerCharset::kUtf8);
  for (const std::string& chunk : fuzz::Chunks(fuzz::AsText(data, size))) {
    // A chunk led by 0x7F is a local key (its remaining bytes), the rest the caller's.
    if (!chunk.empty() && chunk[0] == 0x7F)
      run.console.QueueKey(chunk.substr(1));
    else
      run.link.QueueInput(chunk);
  }
  try {
    for (int lines = 0; lines <= static_cast<int>(size) + 1; ++lines) {
      const std::string line = ReadLine(run.session.terminal);
      fuzz::Require(line.size() <= 512);
    }
    __builtin_trap();  // more lines than bytes: ReadLine returned without input
  } catch (const ProgramEnd& end) {
    fuzz::Require(end.reason == "carrier lost");
  }
  return 0;
}
