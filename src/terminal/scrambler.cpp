// The screen-file scrambler: a keyed XOR whose key stream rolls on every
// pass over the key, applied block by block so that the layout depends only
// on the file's size and the key's length.
#include "terminal/scrambler.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace verdax {

namespace {

// These three values are part of the screen files' format: the door, the
// setup tool and the shipped screens must all agree on them.
constexpr std::string_view kScreenFileKey = "Vx7#kQ2m!p";
constexpr std::string_view kMixingString = "r9T$eW";
constexpr uint8_t kRollingAddend = 'G';

bool UsableKey(std::string_view key) {
  return !key.empty() && key.size() <= static_cast<std::size_t>(MAX_KEY_LENGTH);
}

std::string WorkKey(std::string_view key) {
  std::string work(key);
  ScrambleText(work, kMixingString);
  return work;
}

// Length of every block but the last: a whole number of key passes where the
// file allows it, so the key stream lines up the same way in each block.
std::size_t BlockLength(std::size_t size, std::size_t keyLength) {
  std::size_t block = std::min<std::size_t>(SCRAMBLE_BLOCK, size) - size % keyLength;
  return block == 0 ? size : block;
}

}  // namespace

std::string_view ScreenFileKey() { return kScreenFileKey; }

void ScrambleText(std::string& data, std::string_view key) {
  if (!UsableKey(key)) return;
  uint8_t work[MAX_KEY_LENGTH];
  std::copy(key.begin(), key.end(), work);
  const std::size_t length = key.size();
  std::size_t j = 0;
  for (char& byte : data) {
    work[j] = static_cast<uint8_t>(work[j] + kRollingAddend);
    byte = static_cast<char>(static_cast<uint8_t>(byte) ^ work[j]);
    if (++j == length) j = 0;
  }
}

void ScrambleFile(FileServices& files, std::string_view fileName, std::string_view key) {
  // An unusable key leaves the content as it is; there is nothing to rewrite.
  if (!UsableKey(key)) return;
  const std::string workKey = WorkKey(key);
  int16_t handle = -1;
  files.OpenHandle(fileName, handle);
  if (files.LastCallFailed()) return;
  const int32_t size = files.HandleSize(handle);
  if (size > 0) {
    std::string buffer(BlockLength(static_cast<std::size_t>(size), workKey.size()), '\0');
    int32_t position = 0;
    while (!buffer.empty()) {
      files.ReadBlock(handle, buffer);
      // A short or failed read would write stale bytes back: stop instead.
      if (files.LastCallFailed()) break;
      ScrambleText(buffer, workKey);
      int32_t offset = position;
      files.SeekHandle(handle, offset);
      if (files.LastCallFailed()) break;
      files.WriteBlock(handle, buffer);
      if (files.LastCallFailed()) break;
      position += static_cast<int32_t>(buffer.size());
      const auto remaining = static_cast<std::size_t>(size - position);
      if (remaining < buffer.size()) buffer.resize(remaining);
    }
  }
  files.CloseHandle(handle);
}

std::string ScrambleBytes(std::string bytes, std::string_view key) {
  if (!UsableKey(key) || bytes.empty()) return bytes;
  const std::string workKey = WorkKey(key);
  const std::size_t block = BlockLength(bytes.size(), workKey.size());
  for (std::size_t position = 0; position < bytes.size(); position += block) {
    std::string part = bytes.substr(position, block);
    ScrambleText(part, workKey);
    bytes.replace(position, part.size(), part);
  }
  return bytes;
}

}  // namespace verdax
