#include "platform/console/terminal_renderer.h"

#include "platform/cp437.h"

namespace verdax {

namespace {

// PC colour order (black blue green cyan red magenta brown white) to ANSI's.
constexpr int kPcToAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A cell's character as a PC-font terminal takes it: control codes would
// act instead of show.
std::string Cp437Byte(uint8_t character) {
  if (character == 0) return " ";
  // 0x9B and 0x9D are CSI and OSC to an eight-bit console (the Linux
  // console among them), not the PC font's cent and yen.
  if (character < 0x20 || character == 0x7f || character == 0x9B || character == 0x9D) return "?";
  return std::string(1, static_cast<char>(character));
}

std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

ScreenFrame FrameOf(const ScreenBuffer& screen) {
  ScreenFrame frame;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      frame.cells[(row - 1) * kScreenColumns + column - 1] = screen.Cell(row, column);
    }
  }
  frame.cursorRow = screen.CursorRow();
  frame.cursorColumn = screen.CursorColumn();
  return frame;
}

std::string AttributeToSgr(uint8_t attribute) {
  const int foreground = attribute & 7;
  const bool bright = (attribute & 8) != 0;
  const int background = (attribute >> 4) & 7;
  std::string sgr = "\x1b[0;";
  sgr += std::to_string((bright ? 90 : 30) + kPcToAnsiColour[foreground]);
  sgr += ";" + std::to_string(40 + kPcToAnsiColour[background]);
  if (attribute & 0x80) sgr += ";5";
  return sgr + "m";
}

std::string TerminalRenderer::Render(const ScreenFrame& frame) {
  std::string out;
  const bool full = !drawn_;
  if (full) out += "\x1b[0m\x1b[2J";
  int attribute = -1;       // the terminal's current attribute, -1 unknown
  int atRow = 0, atColumn = 0;  // where the terminal's cursor is, 0 unknown
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const size_t index = static_cast<size_t>((row - 1) * kScreenColumns + column - 1);
      const ScreenCell& cell = frame.cells[index];
      if (!full && drawn_->cells[index] == cell) continue;
      if (atRow != row || atColumn != column) out += CursorTo(row, column);
      if (cell.attribute != attribute) {
        out += AttributeToSgr(cell.attribute);
        attribute = cell.attribute;
      }
      if (utf8_) {
        out += Cp437ToUtf8(cell.character);
      } else {
        out += Cp437Byte(cell.character);
      }
      atRow = row;
      // After the last column the terminal's cursor position is its own affair.
      atColumn = column < kScreenColumns ? column + 1 : 0;
    }
  }
  const bool cursorMoved =
      full || drawn_->cursorRow != frame.cursorRow || drawn_->cursorColumn != frame.cursorColumn;
  if (!out.empty() || cursorMoved) out += CursorTo(frame.cursorRow, frame.cursorColumn);
  drawn_ = frame;
  return out;
}

}  // namespace verdax
