// The local screen as plain text, for the screen-dump file and for the log.
#pragma once

#include <string>
#include <string_view>

#include "platform/screen_buffer.h"

namespace verdax {

// 25 lines of UTF-8, each ending in LF, trailing blanks removed.
[[nodiscard]] std::string ScreenAsUtf8Text(const ScreenBuffer& screen);
// Writes the bytes to path + ".tmp" and renames that over path, so a reader
// never sees half a screen. False when it could not.
bool ReplaceFileWith(const std::string& path, std::string_view bytes);

}  // namespace verdax
