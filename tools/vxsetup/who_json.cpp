// who --json: the nodes who shows, as a JSON array for a board's web page.
// Every string is escaped down to ASCII: a caller's name may come in code
// page 437 bytes from the drop file, and the page may be in any charset.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/caller_charset.h"
#include "vxsetup.h"

namespace verdax::vxsetup {

namespace {

// The code points of a UTF-8 text; nothing when it is no valid UTF-8.
std::optional<std::u32string> DecodeUtf8(std::string_view text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                       : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      point = (point << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and points past Unicode are no UTF-8.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
      return std::nullopt;
    }
    points += point;
    i += static_cast<std::size_t>(length);
  }
  return points;
}

// Bytes that are no UTF-8 are code page 437, as the door's drop files are.
std::u32string CodePoints(std::string_view text) {
  if (auto points = DecodeUtf8(text)) return *points;
  std::u32string points;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) {
      points += static_cast<char32_t>(c);
      continue;
    }
    std::size_t clearMatch = 0;
    const auto glyph = DecodeUtf8(Cp437ToCallerUtf8(std::string_view(&c, 1), clearMatch));
    points += glyph && glyph->size() == 1 ? glyph->front() : U'\uFFFD';
  }
  return points;
}

void Escape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

// A JSON string: quote and backslash escaped, every control character and
// everything past ASCII as \u escapes (surrogate pairs past U+FFFF).
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char32_t point : CodePoints(text)) {
    if (point == U'"' || point == U'\\') {
      out += '\\';
      out += static_cast<char>(point);
    } else if (point >= 0x20 && point < 0x7F) {
      out += static_cast<char>(point);
    } else if (point > 0xFFFF) {
      const char32_t value = point - 0x10000;
      Escape(out, 0xD800 + (value >> 10));
      Escape(out, 0xDC00 + (value & 0x3FF));
    } else {
      Escape(out, point);
    }
  }
  return out + "\"";
}

int WhoJson(Tool& tool) {
  std::string json = "[";
  bool first = true;
  for (const NodeReading& node : ReadNodes(tool, true)) {
    json += first ? "\n  {" : ",\n  {";
    first = false;
    json += "\"node\": " + JsonString(node.node);
    if (!node.record) {
      json += ", \"state\": \"unknown\"}";
      continue;
    }
    const NodeStatusRecord& record = *node.record;
    json += std::string(", \"state\": ") + (node.gone ? "\"gone\"" : "\"on-line\"");
    json += ", \"caller\": " + JsonString(record.caller);
    json += ", \"level\": " + std::to_string(record.level);
    json += ", \"since\": " + JsonString(record.since);
    // The door's own count, as who shows it.
    const bool timed = !node.gone && node.minutesLeft >= 0;
    json += ", \"minutesLeft\": " +
            (timed ? std::to_string(node.minutesLeft) : std::string("null"));
    json += ", \"doing\": " + JsonString(node.gone ? std::string() : record.doing) + "}";
  }
  json += first ? "]\n" : "\n]\n";
  tool.rawOut << json;
  return 0;
}

}  // namespace verdax::vxsetup
