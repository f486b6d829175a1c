#include "platform/console/key_decoder.h"

#include <array>

#include "platform/cp437.h"

namespace verdax {

namespace {

std::string Extended(char scan) { return std::string{'\0', scan}; }

// "ESC [ n ~" keys by n (xterm, VT220, Linux console).
struct TildeKey {
  int number;
  char scan;
};
constexpr std::array<TildeKey, 20> kTildeKeys = {{
    {1, kScanHome},   {2, kScanInsert}, {3, kScanDelete},   {4, kScanEnd},
    {5, kScanPageUp}, {6, kScanPageDown}, {7, kScanHome},   {8, kScanEnd},
    {11, 59},         {12, 60},         {13, 61},           {14, 62},
    {15, 63},         {17, 64},         {18, 65},           {19, 66},
    {20, 67},         {21, 68},         {23, kScanF11},     {24, kScanF12},
}};

// Final letters of "ESC [ x", "ESC [ 1 ; mod x" and "ESC O x".
struct LetterKey {
  char letter;
  char scan;
};
constexpr std::array<LetterKey, 10> kLetterKeys = {{
    {'A', kScanUp}, {'B', kScanDown}, {'C', kScanRight}, {'D', kScanLeft}, {'H', kScanHome},
    {'F', kScanEnd}, {'P', 59},       {'Q', 60},         {'R', 61},        {'S', 62},
}};

std::string LetterKeyFor(char letter) {
  for (const LetterKey& entry : kLetterKeys) {
    if (entry.letter == letter) return Extended(entry.scan);
  }
  return {};
}

std::string TildeKeyFor(int number) {
  for (const TildeKey& entry : kTildeKeys) {
    if (entry.number == number) return Extended(entry.scan);
  }
  return {};
}

// "ESC [ params final": the first parameter picks a "~" key; other finals by letter.
DecodedKey DecodeCsi(std::string_view pending, bool moreMayFollow) {
  // The Linux console's F1..F5: ESC [ [ A..E.
  if (pending.size() >= 3 && pending[2] == '[') {
    if (pending.size() < 4) return {{}, moreMayFollow ? 0 : pending.size()};
    const char letter = pending[3];
    if (letter >= 'A' && letter <= 'E') return {Extended(static_cast<char>(59 + letter - 'A')), 4};
    return {{}, 4};
  }
  int first = -1;
  size_t index = 2;
  for (; index < pending.size(); ++index) {
    const auto code = static_cast<unsigned char>(pending[index]);
    if (code >= '0' && code <= '9') {
      if (first < 0) first = 0;
      if (first < 1000) first = first * 10 + (code - '0');
    } else if (code == ';') {
      // Modifier parameters follow; the key is the same without them.
      for (++index; index < pending.size(); ++index) {
        const auto next = static_cast<unsigned char>(pending[index]);
        if (next < 0x30 || next > 0x3F) break;
      }
      break;
    } else {
      break;
    }
  }
  if (index >= pending.size()) return {{}, moreMayFollow ? 0 : pending.size()};
  const auto final = static_cast<unsigned char>(pending[index]);
  if (final < 0x40 || final > 0x7E) return {{}, index};  // broken off: drop what came before
  if (final == '~') return {TildeKeyFor(first), index + 1};
  return {LetterKeyFor(static_cast<char>(final)), index + 1};
}

// A UTF-8 character from the sysop's terminal becomes its CP437 byte, if any.
DecodedKey DecodeUtf8(std::string_view pending, bool moreMayFollow) {
  const auto lead = static_cast<unsigned char>(pending[0]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1) return {{}, 1};  // a stray continuation byte
  if (pending.size() < length) return {{}, moreMayFollow ? 0 : pending.size()};
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(pending[i]) & 0xC0) != 0x80) return {{}, i};
  }
  const int byte = Utf8ToCp437(pending.substr(0, length));
  if (byte < 0) return {{}, length};
  return {std::string(1, static_cast<char>(byte)), length};
}

}  // namespace

DecodedKey DecodeKey(std::string_view pending, bool moreMayFollow) {
  if (pending.empty()) return {};
  const auto first = static_cast<unsigned char>(pending[0]);
  if (first == 127) return {"\b", 1};  // the Backspace key of most terminals
  if (first >= 0x80) return DecodeUtf8(pending, moreMayFollow);
  if (first != 27) return {std::string(1, pending[0]), 1};

  if (pending.size() == 1) return {moreMayFollow ? "" : "\x1b", moreMayFollow ? 0u : 1u};
  if (pending[1] == '[') return DecodeCsi(pending, moreMayFollow);
  if (pending[1] == 'O') {
    if (pending.size() < 3) return {{}, moreMayFollow ? 0 : pending.size()};
    return {LetterKeyFor(pending[2]), 3};
  }
  // ESC and another key (Alt+key on many terminals): Escape, then the key.
  return {"\x1b", 1};
}

}  // namespace verdax
