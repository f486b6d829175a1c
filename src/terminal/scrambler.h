// The screen-file scrambler: a keyed XOR, its own inverse.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace verdax {

inline constexpr int MAX_KEY_LENGTH = 44;
inline constexpr int SCRAMBLE_BLOCK = 4096;

// The door's own key for its screen files (10 bytes), shared with vxsetup.
[[nodiscard]] std::string_view ScreenFileKey();

void ScrambleText(std::string& data, std::string_view key);
// In place, block by block, through the file handle services.
void ScrambleFile(FileServices& files, std::string_view fileName, std::string_view key);
// The same transform with the same block layout on bytes in memory (how the
// door reads its screens without rewriting them).
[[nodiscard]] std::string ScrambleBytes(std::string bytes, std::string_view key);

}  // namespace verdax
