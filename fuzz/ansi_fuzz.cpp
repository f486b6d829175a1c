// The local ANSI interpreter on any stream, fed in arbitrary pieces: the
// cursor and the window stay on the screen whatever arrives.
#include "fuzz_input.h"
#include "platform/screen_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace verdax;
  ScreenBuffer screen;
  AnsiInterpreter ansi(screen);
  for (const std::string& chunk : fuzz::Chunks(fuzz::AsText(data, size))) {
    ansi.Feed(chunk);
    fuzz::Require(screen.CursorRow() >= 1 && screen.CursorRow() <= kScreenRows);
    fuzz::Require(screen.CursorColumn() >= 1 && screen.CursorColumn() <= kScreenColumns);
    fuzz::Require(screen.WindowTop() >= 1 && screen.WindowTop() <= screen.WindowBottom() &&
                  screen.WindowBottom() <= kScreenRows);
  }
  return 0;
}
