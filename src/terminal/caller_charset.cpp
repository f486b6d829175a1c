// The caller-charset edge: CP437 out as UTF-8, UTF-8 keys in as CP437.
#include "terminal/caller_charset.h"

#include "platform/cp437.h"

namespace verdax {

namespace {

constexpr std::string_view kClear = "\x1b[2J";
constexpr std::string_view kHome = "\x1b[H";

// Bytes a UTF-8 character with this lead byte has in all; 0 for a byte that
// cannot start one (a continuation byte, or C0, C1, F5..FF).
std::size_t CharacterLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string Cp437ToCallerUtf8(std::string_view text, std::size_t& clearMatch) {
  std::string utf8;
  utf8.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80)
      utf8 += Cp437ToUtf8(byte);
    else
      utf8.push_back(c);
    if (c == kClear[clearMatch]) {
      if (++clearMatch == kClear.size()) {
        utf8 += kHome;
        clearMatch = 0;
      }
    } else {
      clearMatch = c == kClear[0] ? 1 : 0;
    }
  }
  return utf8;
}

void CallerCharsetLink::SetCharset(CallerCharset charset) {
  charset_ = charset;
  clearMatch_ = 0;
  partial_.clear();
}

void CallerCharsetLink::SendText(std::string_view bytes) {
  if (charset_ == CallerCharset::kCp437) {
    link_.SendText(bytes);
    return;
  }
  link_.SendText(Cp437ToCallerUtf8(bytes, clearMatch_));
}

void CallerCharsetLink::Decode() {
  while (link_.DataWaiting() != 0) {
    const auto byte = static_cast<unsigned char>(link_.ReadByte());
    if (byte < 0x80) {
      partial_.clear();  // a character cut short by a plain byte is dropped
      decoded_.push_back(static_cast<char>(byte));
      continue;
    }
    if (CharacterLength(byte) != 0) {
      partial_.assign(1, static_cast<char>(byte));
      continue;
    }
    if (byte > 0xBF || partial_.empty()) {
      partial_.clear();  // not UTF-8: nothing a key could be made of
      continue;
    }
    partial_.push_back(static_cast<char>(byte));
    if (partial_.size() < CharacterLength(static_cast<unsigned char>(partial_[0]))) continue;
    // One key; only a character with a glyph in the upper half of the code
    // page becomes a byte, so no typed character turns into a control code.
    const int cp437 = Utf8ToCp437(partial_);
    if (cp437 >= 0x80) decoded_.push_back(static_cast<char>(cp437));
    partial_.clear();
  }
}

int16_t CallerCharsetLink::DataWaiting() {
  if (charset_ == CallerCharset::kCp437 && decoded_.empty()) return link_.DataWaiting();
  Decode();
  return decoded_.empty() ? 0 : -1;
}

int16_t CallerCharsetLink::ReadByte() {
  if (charset_ == CallerCharset::kCp437 && decoded_.empty()) return link_.ReadByte();
  if (DataWaiting() == 0) return 0;
  const auto byte = static_cast<unsigned char>(decoded_.front());
  decoded_.erase(0, 1);
  return byte;
}

void CallerCharsetLink::FlushInput() {
  decoded_.clear();
  partial_.clear();
  link_.FlushInput();
}

}  // namespace verdax
