// Reading tosend.lst back: the lines of the batch, in file order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace verdax {

inline constexpr int TRANSFER_LIST_LINES = 52;

// Up to 52 lines, each without its line end (CR LF, LF or a lone CR); a
// missing or unreadable list reads as empty.
[[nodiscard]] std::vector<std::string> ReadTransferList(FileServices& files,
                                                        std::string_view listPath);

}  // namespace verdax
