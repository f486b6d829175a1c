/*
 * Cuts a byte buffer into lines in one forward pass, copying each piece so the result does not
 * depend on the buffer.
 */
#include "terminal/text_lines.h"

namespace verdax {

std::vector<std::string> SplitTextLines(std::string_view bytes, std::size_t maxLines) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size() && lines.size() < maxLines) {
    std::size_t stop = bytes.find_first_of("\r\n", start);
    if (stop == std::string_view::npos) {
      lines.emplace_back(bytes.substr(start));
      break;
    }
    lines.emplace_back(bytes.substr(start, stop - start));
    start = stop + 1;
    // CR LF ends one line, not two; LF CR is two ends, so "a\n\rb" gives "a", "" and "b".
    if (bytes[stop] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return lines;
}

}  // namespace verdax
