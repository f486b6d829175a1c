// The local 80 x 25 text screen as a PC keeps it: character and attribute
// cells, a cursor, a current attribute and a text window. Pure code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace verdax {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct ScreenCell {
  uint8_t character = ' ';
  uint8_t attribute = 7;  // PC attribute: background << 4 | foreground (bit 7 blink)
  bool operator==(const ScreenCell&) const = default;
};

class ScreenBuffer {
 public:
  ScreenBuffer();

  // Ordinary console printing at the cursor in the current attribute: LF goes
  // to column 1 of the next row, CR to column 1; every other byte is drawn as
  // its glyph. Wraps at column 80 and scrolls inside the text window.
  void Print(std::string_view bytes);
  void NewLine();  // as Print("\n")
  void Locate(int row, int column);  // 1-based, clamped to the screen
  [[nodiscard]] int CursorRow() const { return cursorRow_; }
  [[nodiscard]] int CursorColumn() const { return cursorColumn_; }

  void SetAttribute(uint8_t attribute) { attribute_ = attribute; }
  void SetColour(int foreground, int background) {
    attribute_ = static_cast<uint8_t>(((background & 7) << 4) | (foreground & 15));
  }
  [[nodiscard]] uint8_t Attribute() const { return attribute_; }

  // Text window: the rows printing, clearing and scrolling touch.
  void SetWindow(int topRow, int bottomRow);
  [[nodiscard]] int WindowTop() const { return windowTop_; }
  [[nodiscard]] int WindowBottom() const { return windowBottom_; }
  // Clears the text window in the current attribute, cursor to its top-left.
  void ClearWindow();
  void ClearScreen();  // the whole screen, ignoring the window
  // Scrolls the window up by one row.
  void ScrollUp();

  // Writes cells without moving the cursor; attribute 255 keeps each cell's
  // attribute. Not clipped: runs on into the next row (stops at the screen end).
  void WriteDirect(std::string_view text, int row, int column, int attribute);

  [[nodiscard]] const ScreenCell& Cell(int row, int column) const;
  ScreenCell& Cell(int row, int column);
  // Row as CP437 bytes (80 of them), for tests and dumps.
  [[nodiscard]] std::string RowText(int row) const;
  // Bumped on every change, so a renderer can tell whether to redraw.
  [[nodiscard]] uint64_t Generation() const { return generation_; }

 private:
  std::array<ScreenCell, kScreenRows * kScreenColumns> cells_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  uint8_t attribute_ = 7;
  int windowTop_ = 1;
  int windowBottom_ = kScreenRows;
  uint64_t generation_ = 0;
};

// Renders ANSI escape sequences into a ScreenBuffer as a DOS console driver
// did: CUP/HVP, CUU/CUD/CUF/CUB, ED, EL, SGR 0/1/5/7/30-37/40-47, save and
// restore cursor. Unknown sequences are swallowed. Pure code.
class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(ScreenBuffer& screen) : screen_(screen) {}
  void Feed(std::string_view bytes);

 private:
  void Execute(char final);
  void ApplyGraphicRendition(int code);
  void EraseCells(int fromIndex, int toIndex);  // inclusive, 0-based cell indices
  // Longest parameter text kept; a longer sequence is swallowed whole, so a
  // hostile stream cannot grow memory.
  static constexpr size_t kMaxParameterBytes = 32;
  ScreenBuffer& screen_;
  bool parametersOverflowed_ = false;
  enum class State { kText, kEscape, kCsi } state_ = State::kText;
  std::string parameters_;
  bool bold_ = false, blink_ = false, reverse_ = false;
  int foreground_ = 7, background_ = 0;
  int savedRow_ = 1, savedColumn_ = 1;
};

}  // namespace verdax
