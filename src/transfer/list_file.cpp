#include "transfer/list_file.h"

namespace verdax {

std::vector<std::string> ReadTransferList(FileServices& files, std::string_view listPath) {
  std::vector<std::string> lines;
  std::optional<std::string> contents = files.ReadWholeFile(listPath);
  if (!contents) return lines;
  const std::string& text = *contents;
  size_t start = 0;
  while (start < text.size() && static_cast<int>(lines.size()) < TRANSFER_LIST_LINES) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

}  // namespace verdax
