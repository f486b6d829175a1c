// The telnet decoder on any peer stream in arbitrary pieces, with folding
// switched as a transfer would; the encoder on the decoded data.
#include "fuzz_input.h"
#include "platform/link/telnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace verdax;
  TelnetCodec codec;
  (void)codec.Start();
  size_t decoded = 0;
  for (const std::string& chunk : fuzz::Chunks(fuzz::AsText(data, size))) {
    if (!chunk.empty()) codec.SetFolding((chunk[0] & 1) == 0);
    const std::string out = codec.Decode(chunk);
    decoded += out.size();
    (void)codec.TakeReplies();
    // Encoding doubles each 0xFF at most: what goes out is bounded by twice the data.
    fuzz::Require(codec.Encode(out).size() <= 2 * out.size() + 2);
  }
  fuzz::Require(decoded <= size);
  return 0;
}
