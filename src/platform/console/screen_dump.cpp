/*
 * Renders a screen row by row as UTF-8 text and, separately, swaps a finished file into place,
 * leaving the old one untouched if any step fails.
 */
#include "platform/console/screen_dump.h"

#include <cstdio>

#include "platform/cp437.h"

namespace verdax {

std::string ScreenAsUtf8Text(const ScreenBuffer& screen) {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line = screen.RowText(row);
    // NUL cells show as blanks too, so they trim like blanks.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
    text += Cp437TextToUtf8(line);
    text += '\n';
  }
  return text;
}

bool ReplaceFileWith(const std::string& path, std::string_view bytes) {
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close runs even after a short write, and its result counts: buffered bytes may reach the
  // disk only here.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace verdax
