/*
 * Reads the whole list file first; SplitTextLines then applies the line limit, dropping any excess
 * without notice.
 */
#include "transfer/list_file.h"

#include <optional>

#include "terminal/text_lines.h"

namespace verdax {

std::vector<std::string> ReadTransferList(FileServices& files, std::string_view listPath) {
  std::optional<std::string> contents = files.ReadWholeFile(listPath);
  if (!contents) return {};
  return SplitTextLines(*contents, TRANSFER_LIST_LINES);
}

}  // namespace verdax
