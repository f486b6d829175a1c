/*
 * Packs a screen frame into a byte string of fixed length and unpacks it again. Both directions
 * rely on the same layout, so a change to one must be made in the other. The decoder copies cells
 * only after length, magic and cursor have passed.
 */
#include "platform/screen_share.h"

#include <cstdio>

namespace verdax {

namespace {

constexpr std::string_view kMagic = "VXSCREEN 1 ";
constexpr size_t kCellBytes = 2 * kScreenRows * kScreenColumns;

}  // namespace

std::string EncodeScreenFrame(const ScreenFrame& frame) {
  char cursor[16];
  // Row 3, column 7 becomes "03 07" and LF: six bytes, the width the decoder counts on.
  std::snprintf(cursor, sizeof cursor, "%02d %02d\n", frame.cursorRow, frame.cursorColumn);
  std::string bytes(kMagic);
  bytes += cursor;
  bytes.reserve(bytes.size() + kCellBytes);
  for (const ScreenCell& cell : frame.cells) {
    bytes += static_cast<char>(cell.character);
    bytes += static_cast<char>(cell.attribute);
  }
  return bytes;
}

std::optional<ScreenFrame> DecodeScreenFrame(std::string_view bytes) {
  constexpr size_t kHeader = kMagic.size() + 6;  // "RR CC\n"
  // With 25 rows of 80 the one length taken is 11 + 6 + 4000 = 4017 bytes, which keeps the fixed
  // offsets below in range.
  if (bytes.size() != kHeader + kCellBytes || !bytes.starts_with(kMagic)) return std::nullopt;
  const std::string_view cursor = bytes.substr(kMagic.size(), 6);
  // A pair that is not two digits gives -1, which the range check below refuses.
  auto digits = [](std::string_view two) -> int {
    if (two.size() != 2 || two[0] < '0' || two[0] > '9' || two[1] < '0' || two[1] > '9') return -1;
    return (two[0] - '0') * 10 + (two[1] - '0');
  };
  ScreenFrame frame;
  frame.cursorRow = digits(cursor.substr(0, 2));
  frame.cursorColumn = digits(cursor.substr(3, 2));
  if (frame.cursorRow < 1 || frame.cursorRow > kScreenRows || frame.cursorColumn < 1 ||
      frame.cursorColumn > kScreenColumns || cursor[2] != ' ' || cursor[5] != '\n') {
    return std::nullopt;
  }
  const std::string_view cells = bytes.substr(kHeader);
  for (size_t i = 0; i < frame.cells.size(); ++i) {
    frame.cells[i] = {static_cast<uint8_t>(cells[2 * i]), static_cast<uint8_t>(cells[2 * i + 1])};
  }
  return frame;
}

}  // namespace verdax
