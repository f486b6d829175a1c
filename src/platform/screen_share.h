// The local screen as a small file a sysop's tool can draw from (vxsetup
// spy): every cell's character and attribute, the cursor, and the lamp row
// text where the door keeps its lamps itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal_renderer.h"

namespace verdax {

// "VXSCREEN 1", the cursor as row and column, then 25 x 80 pairs of
// (character, attribute) bytes, row by row.
[[nodiscard]] std::string EncodeScreenFrame(const ScreenFrame& frame);
// Nothing for bytes of another form or length (a file from elsewhere, half written).
[[nodiscard]] std::optional<ScreenFrame> DecodeScreenFrame(std::string_view bytes);

}  // namespace verdax
