// Draws the local screen on a host terminal: CP437 as UTF-8, PC attributes
// as SGR colours, and only the cells that changed since the last frame.
// Pure code: it returns the bytes to write.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/screen_buffer.h"

namespace verdax {

// A frame as the sysop's terminal shows it: the screen's cells and cursor.
struct ScreenFrame {
  std::array<ScreenCell, kScreenRows * kScreenColumns> cells{};
  int cursorRow = 1;
  int cursorColumn = 1;
};

[[nodiscard]] ScreenFrame FrameOf(const ScreenBuffer& screen);
// The SGR sequence for a PC attribute (bright foregrounds as 90-97).
[[nodiscard]] std::string AttributeToSgr(uint8_t attribute);

class TerminalRenderer {
 public:
  // utf8 false: characters go out as the CP437 bytes they are (a terminal
  // with a PC font), control codes as blanks and "?".
  explicit TerminalRenderer(bool utf8 = true) : utf8_(utf8) {}
  // The bytes that bring the terminal from the last frame to this one.
  [[nodiscard]] std::string Render(const ScreenFrame& frame);
  // The terminal's contents are unknown (first frame, a child wrote on it):
  // the next Render draws every cell.
  void Invalidate() { drawn_.reset(); }

 private:
  std::optional<ScreenFrame> drawn_;
  bool utf8_;
};

}  // namespace verdax
