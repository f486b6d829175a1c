// The sysop's terminal never gets a control byte out of a data file: a caller
// can put any bytes into a DOOR.SYS name, and the door stores them as given.
// C0 controls and DEL show as ^X; the C1 controls (U+0080-U+009F) a UTF-8
// terminal would obey show as \u0080..\u009F when UTF-8 encoded, and as
// \x80..\x9F as raw bytes where the output is UTF-8 (elsewhere those bytes
// are text, code page 437's letters among them, but for CSI and OSC, which an
// eight-bit console obeys). The bidirectional marks,
// overrides and isolates, which would reorder what follows them, show as "?".
#include <cctype>
#include <cstdio>

#include "vxsetup.h"

namespace verdax::vxsetup {

namespace {

bool Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at text[at], 0 when there is
// none; complete is false when text ends inside one that is well-formed so far.
size_t SequenceLength(std::string_view text, size_t at, bool* complete = nullptr) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (at + i == text.size()) {
      if (complete != nullptr) *complete = false;
      return 0;
    }
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (i == 1 ? (byte < low || byte > high) : !Continuation(byte)) return 0;
  }
  if (complete != nullptr) *complete = true;
  return length;
}

void AppendEscape(std::string& shown, const char* format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  shown += text;
}

}  // namespace

std::string VisibleText(std::string_view text, bool utf8Output) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      if (byte == '\n' || byte == '\t' || (byte >= 0x20 && byte != 0x7F)) {
        shown += c;
      } else {
        shown += '^';
        shown += static_cast<char>(byte ^ 0x40);  // ESC -> ^[, DEL -> ^?
      }
      continue;
    }
    if (const size_t length = SequenceLength(text, at)) {
      const auto second = static_cast<unsigned char>(text[at + 1]);
      const auto third = length == 3 ? static_cast<unsigned char>(text[at + 2]) : 0;
      if (byte == 0xC2 && second <= 0x9F) {
        AppendEscape(shown, "\\u%04X", second);  // U+0080..U+009F
      } else if ((byte == 0xD8 && second == 0x9C) ||
                 (byte == 0xE2 && second == 0x80 &&
                  (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) ||
                 (byte == 0xE2 && second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
        shown += '?';  // a mark, override or isolate: it would reorder the line
      } else {
        shown.append(text.substr(at, length));
      }
      at += length - 1;
      continue;
    }
    // CSI and OSC are obeyed by an eight-bit console as well.
    if ((utf8Output && byte <= 0x9F) || byte == 0x9B || byte == 0x9D) {
      AppendEscape(shown, "\\x%02X", byte);
    } else {
      shown += c;
    }
  }
  return shown;
}

bool OutputIsUtf8(const Environment& environment) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string value = environment.Get(name).value_or("");
    if (value.empty()) continue;
    std::string lower;
    for (const char c : value) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "c" || lower == "posix") return true;  // no charset named: today's terminals
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return true;
}

VisibleStream::VisibleStream(std::ostream& target, bool utf8Output)
    : std::ostream(nullptr), buffer_(target, utf8Output) {
  rdbuf(&buffer_);
}

VisibleStream::~VisibleStream() { buffer_.pubsync(); }

void VisibleStream::Buffer::Show(std::string_view bytes, bool final) {
  pending_.append(bytes);
  // A UTF-8 sequence cut between two writes waits for its end.
  size_t keep = 0;
  if (!final) {
    for (size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
      const size_t at = pending_.size() - back;
      if (!Continuation(static_cast<unsigned char>(pending_[at]))) {
        bool complete = true;
        SequenceLength(pending_, at, &complete);
        if (!complete) keep = back;
        break;
      }
    }
  }
  const std::string shown =
      VisibleText(std::string_view(pending_).substr(0, pending_.size() - keep), utf8Output_);
  pending_.erase(0, pending_.size() - keep);
  target_.write(shown.data(), static_cast<std::streamsize>(shown.size()));
}

std::streambuf::int_type VisibleStream::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  Show(std::string_view(&byte, 1), false);
  return target_ ? c : traits_type::eof();
}

std::streamsize VisibleStream::Buffer::xsputn(const char* data, std::streamsize length) {
  Show(std::string_view(data, static_cast<size_t>(length)), false);
  return target_ ? length : 0;
}

int VisibleStream::Buffer::sync() {
  Show({}, true);
  target_.flush();
  return target_ ? 0 : -1;
}

}  // namespace verdax::vxsetup
