#include "platform/screen_buffer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace verdax {

namespace {

constexpr int kCellCount = kScreenRows * kScreenColumns;

int ClampInt(int value, int low, int high) { return std::max(low, std::min(value, high)); }

int IndexOf(int row, int column) { return (row - 1) * kScreenColumns + (column - 1); }

// Fills cells with one value by doubling copies: a whole screen is a dozen
// block copies, not two thousand single stores.
void FillCells(ScreenCell* first, ScreenCell* last, ScreenCell value) {
  if (first >= last) return;
  *first = value;
  const std::ptrdiff_t total = last - first;
  for (std::ptrdiff_t done = 1; done < total; done *= 2) {
    std::copy_n(first, std::min(done, total - done), first + done);
  }
}

}  // namespace

// --- ScreenBuffer ---

ScreenBuffer::ScreenBuffer() = default;

void ScreenBuffer::Print(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const auto code = static_cast<uint8_t>(bytes[at]);
    if (code == '\n') {
      NewLine();
      ++at;
      continue;
    }
    if (code == '\r') {
      cursorColumn_ = 1;
      ++at;
      continue;
    }
    // A run of glyphs up to the next line control or the row's end goes in
    // at once; a glyph in the last column wraps the cursor straight away.
    const size_t room = static_cast<size_t>(kScreenColumns - cursorColumn_ + 1);
    const size_t end = std::min(bytes.size(), at + room);
    ScreenCell* cell = &cells_[IndexOf(cursorRow_, cursorColumn_)];
    size_t next = at;
    for (; next < end && bytes[next] != '\n' && bytes[next] != '\r'; ++next, ++cell) {
      cell->character = static_cast<uint8_t>(bytes[next]);
      cell->attribute = attribute_;
    }
    cursorColumn_ += static_cast<int>(next - at);
    at = next;
    if (cursorColumn_ > kScreenColumns) {
      cursorColumn_ = kScreenColumns;
      NewLine();
    }
  }
  ++generation_;
}

void ScreenBuffer::NewLine() {
  cursorColumn_ = 1;
  if (cursorRow_ == windowBottom_) {
    ScrollUp();
  } else if (cursorRow_ < kScreenRows) {
    ++cursorRow_;
  } else {
    // Below the window on the last screen row: there is no next row, so the
    // printing goes on at the window's foot, as if it had been inside it.
    ScrollUp();
    cursorRow_ = windowBottom_;
  }
  ++generation_;
}

void ScreenBuffer::Locate(int row, int column) {
  cursorRow_ = ClampInt(row, 1, kScreenRows);
  cursorColumn_ = ClampInt(column, 1, kScreenColumns);
  ++generation_;
}

void ScreenBuffer::SetWindow(int topRow, int bottomRow) {
  topRow = ClampInt(topRow, 1, kScreenRows);
  bottomRow = ClampInt(bottomRow, 1, kScreenRows);
  if (bottomRow < topRow) std::swap(topRow, bottomRow);
  windowTop_ = topRow;
  windowBottom_ = bottomRow;
  // A new window puts the cursor at its top, as the PC's VIEW PRINT did.
  cursorRow_ = windowTop_;
  cursorColumn_ = 1;
  ++generation_;
}

void ScreenBuffer::ClearWindow() {
  FillCells(cells_.data() + IndexOf(windowTop_, 1), cells_.data() + IndexOf(windowBottom_ + 1, 1),
            ScreenCell{' ', attribute_});
  cursorRow_ = windowTop_;
  cursorColumn_ = 1;
  ++generation_;
}

void ScreenBuffer::ClearScreen() {
  FillCells(cells_.data(), cells_.data() + kCellCount, ScreenCell{' ', attribute_});
  cursorRow_ = 1;
  cursorColumn_ = 1;
  ++generation_;
}

void ScreenBuffer::ScrollUp() {
  const auto top = cells_.begin() + IndexOf(windowTop_, 1);
  const auto end = cells_.begin() + IndexOf(windowBottom_ + 1, 1);
  std::copy(top + kScreenColumns, end, top);
  std::fill(end - kScreenColumns, end, ScreenCell{' ', attribute_});
  ++generation_;
}

void ScreenBuffer::WriteDirect(std::string_view text, int row, int column, int attribute) {
  const int start = IndexOf(row, column);
  for (size_t i = 0; i < text.size(); ++i) {
    const long index = static_cast<long>(start) + static_cast<long>(i);
    if (index < 0) continue;
    if (index >= kCellCount) break;  // video memory ends with the screen
    ScreenCell& cell = cells_[static_cast<size_t>(index)];
    cell.character = static_cast<uint8_t>(text[i]);
    if (attribute != 255) cell.attribute = static_cast<uint8_t>(attribute);
  }
  if (!text.empty()) ++generation_;
}

const ScreenCell& ScreenBuffer::Cell(int row, int column) const {
  return cells_[IndexOf(ClampInt(row, 1, kScreenRows), ClampInt(column, 1, kScreenColumns))];
}

ScreenCell& ScreenBuffer::Cell(int row, int column) {
  // Writable access may change a cell: a renderer must look again.
  ++generation_;
  return cells_[IndexOf(ClampInt(row, 1, kScreenRows), ClampInt(column, 1, kScreenColumns))];
}

std::string ScreenBuffer::RowText(int row) const {
  std::string text(kScreenColumns, ' ');
  for (int column = 1; column <= kScreenColumns; ++column) {
    text[column - 1] = static_cast<char>(Cell(row, column).character);
  }
  return text;
}

// --- AnsiInterpreter ---

namespace {

// ANSI colour order (black red green yellow blue magenta cyan white) to the
// PC's (black blue green cyan red magenta brown white).
constexpr std::array<int, 8> kAnsiToPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Largest count a parameter keeps: more than any screen distance.
constexpr int kParameterLimit = 9999;

}  // namespace

void AnsiInterpreter::Feed(std::string_view bytes) {
  size_t textStart = 0;  // first byte of the text run not yet printed
  auto flushText = [&](size_t end) {
    if (end > textStart) screen_.Print(bytes.substr(textStart, end - textStart));
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto code = static_cast<uint8_t>(bytes[i]);
    switch (state_) {
      case State::kText:
        if (code == 27) {
          flushText(i);
          textStart = i + 1;
          state_ = State::kEscape;
        }
        break;
      case State::kEscape:
        textStart = i + 1;
        if (code == '[') {
          state_ = State::kCsi;
          parameters_.clear();
          parametersOverflowed_ = false;
        } else if (code < 0x20 && code != 27) {
          state_ = State::kText;  // a control byte after a lone ESC is still text
          textStart = i;
        } else if (code >= 0x30) {
          state_ = State::kText;  // an escape the driver does not know: swallowed
        }  // intermediates (0x20-0x2F) and a repeated ESC keep the escape open
        break;
      case State::kCsi:
        textStart = i + 1;
        if (code >= 0x30 && code <= 0x3F) {
          if (parameters_.size() < kMaxParameterBytes) {
            parameters_.push_back(static_cast<char>(code));
          } else {
            parametersOverflowed_ = true;
          }
        } else if (code >= 0x20 && code <= 0x2F) {
          parametersOverflowed_ = true;  // intermediate bytes: no sequence of ours has them
        } else if (code >= 0x40 && code <= 0x7E) {
          if (!parametersOverflowed_) Execute(static_cast<char>(code));
          parameters_.clear();
          state_ = State::kText;
        } else if (code == 27) {
          parameters_.clear();
          state_ = State::kEscape;
        } else {
          // A control or high byte breaks the sequence off and is itself text.
          parameters_.clear();
          state_ = State::kText;
          textStart = i;
        }
        break;
    }
  }
  if (state_ == State::kText) flushText(bytes.size());
}

void AnsiInterpreter::Execute(char final) {
  // Only plain decimal parameters belong to the sequences we know (no "?" forms).
  std::vector<int> values;
  bool missing = true;
  int value = 0;
  for (char c : parameters_) {
    if (c >= '0' && c <= '9') {
      value = std::min(value * 10 + (c - '0'), kParameterLimit);
      missing = false;
    } else if (c == ';') {
      values.push_back(missing ? -1 : value);
      value = 0;
      missing = true;
    } else {
      return;  // unknown form: swallowed
    }
    if (values.size() > kMaxParameterBytes) return;
  }
  values.push_back(missing ? -1 : value);
  auto parameter = [&](size_t index, int fallback) {
    return index < values.size() && values[index] > 0 ? values[index] : fallback;
  };
  auto count = [&] { return parameter(0, 1); };
  const int row = screen_.CursorRow();
  const int column = screen_.CursorColumn();

  switch (final) {
    case 'H':
    case 'f':
      screen_.Locate(parameter(0, 1), parameter(1, 1));
      break;
    case 'A': screen_.Locate(row - count(), column); break;
    case 'B': screen_.Locate(row + count(), column); break;
    case 'C': screen_.Locate(row, column + count()); break;
    case 'D': screen_.Locate(row, column - count()); break;
    case 'J': {
      const int mode = values[0] < 0 ? 0 : values[0];
      const int windowStart = IndexOf(screen_.WindowTop(), 1);
      const int windowEnd = IndexOf(screen_.WindowBottom(), kScreenColumns);
      const int cursor = IndexOf(row, column);
      if (mode == 2) {
        screen_.ClearWindow();
      } else if (mode == 0) {
        EraseCells(std::max(cursor, windowStart), windowEnd);
      } else if (mode == 1) {
        EraseCells(windowStart, std::min(cursor, windowEnd));
      }
      break;
    }
    case 'K': {
      const int mode = values[0] < 0 ? 0 : values[0];
      const int lineStart = IndexOf(row, 1);
      const int lineEnd = IndexOf(row, kScreenColumns);
      const int cursor = IndexOf(row, column);
      if (mode == 0) EraseCells(cursor, lineEnd);
      if (mode == 1) EraseCells(lineStart, cursor);
      if (mode == 2) EraseCells(lineStart, lineEnd);
      break;
    }
    case 'm':
      for (int code : values) ApplyGraphicRendition(code < 0 ? 0 : code);
      break;
    case 's':
      savedRow_ = row;
      savedColumn_ = column;
      break;
    case 'u':
      screen_.Locate(savedRow_, savedColumn_);
      break;
    default:
      break;  // swallowed
  }
}

void AnsiInterpreter::ApplyGraphicRendition(int code) {
  if (code == 0) {
    bold_ = blink_ = reverse_ = false;
    foreground_ = 7;
    background_ = 0;
  } else if (code == 1) {
    bold_ = true;
  } else if (code == 5) {
    blink_ = true;
  } else if (code == 7) {
    reverse_ = true;
  } else if (code >= 30 && code <= 37) {
    foreground_ = kAnsiToPcColour[code - 30];
  } else if (code >= 40 && code <= 47) {
    background_ = kAnsiToPcColour[code - 40];
  } else {
    return;
  }
  int fore = reverse_ ? background_ : foreground_;
  const int back = reverse_ ? foreground_ : background_;
  if (bold_) fore |= 8;
  screen_.SetAttribute(static_cast<uint8_t>((blink_ ? 0x80 : 0) | (back << 4) | fore));
}

void AnsiInterpreter::EraseCells(int fromIndex, int toIndex) {
  const uint8_t attribute = screen_.Attribute();
  for (int index = std::max(fromIndex, 0); index <= toIndex && index < kCellCount; ++index) {
    screen_.Cell(index / kScreenColumns + 1, index % kScreenColumns + 1) = ScreenCell{' ', attribute};
  }
}

}  // namespace verdax
