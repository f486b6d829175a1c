// Lines of a text file as the door's readers take them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace verdax {

// CR LF, a lone LF and a lone CR all end a line; a last line without an end
// still counts; at most maxLines lines are returned, the rest are dropped.
[[nodiscard]] std::vector<std::string> SplitTextLines(std::string_view bytes,
                                                      std::size_t maxLines);

}  // namespace verdax
