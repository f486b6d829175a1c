// Code page 437, the PC's character set, and UTF-8 for a host terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace verdax {

// The glyph of one CP437 byte as UTF-8 (control bytes as their PC glyphs).
[[nodiscard]] std::string_view Cp437ToUtf8(uint8_t byte);
[[nodiscard]] std::string Cp437TextToUtf8(std::string_view text);
// The CP437 byte whose glyph is this one UTF-8 character, or -1.
[[nodiscard]] int Utf8ToCp437(std::string_view utf8);

}  // namespace verdax
