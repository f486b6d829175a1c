// Turns the bytes a host terminal sends for keys into the keys a PC keyboard
// gives: one byte, or 0 and the scan code for cursor and function keys. Pure code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace verdax {

// PC scan codes of the extended keys the door can see.
inline constexpr char kScanF1 = 59;    // F1..F10 are 59..68
inline constexpr char kScanF11 = static_cast<char>(133);
inline constexpr char kScanF12 = static_cast<char>(134);
inline constexpr char kScanHome = 71, kScanUp = 72, kScanPageUp = 73, kScanLeft = 75;
inline constexpr char kScanRight = 77, kScanEnd = 79, kScanDown = 80, kScanPageDown = 81;
inline constexpr char kScanInsert = 82, kScanDelete = 83;

struct DecodedKey {
  std::string key;      // the PC key; empty when the bytes make no key (swallowed)
  size_t consumed = 0;  // bytes used; 0 when the sequence is not complete yet
};

// Decodes the first key in pending. When moreMayFollow is false, an
// unfinished sequence is taken as it stands (a lone ESC is the Escape key).
[[nodiscard]] DecodedKey DecodeKey(std::string_view pending, bool moreMayFollow);

}  // namespace verdax
