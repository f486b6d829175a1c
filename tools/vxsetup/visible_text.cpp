// The sysop's terminal never gets a control byte out of a data file: a caller
// can put any bytes into a DOOR.SYS name, and the door stores them as given.
#include "vxsetup.h"

namespace verdax::vxsetup {

std::string VisibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n' || byte == '\t' || (byte >= 0x20 && byte != 0x7F)) {
      shown += c;
    } else {
      shown += '^';
      shown += static_cast<char>(byte ^ 0x40);  // ESC -> ^[, DEL -> ^?
    }
  }
  return shown;
}

VisibleStream::VisibleStream(std::ostream& target) : std::ostream(nullptr), buffer_(target) {
  rdbuf(&buffer_);
}

std::streambuf::int_type VisibleStream::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  const std::string shown = VisibleText(std::string_view(&byte, 1));
  target_.write(shown.data(), static_cast<std::streamsize>(shown.size()));
  return target_ ? c : traits_type::eof();
}

std::streamsize VisibleStream::Buffer::xsputn(const char* data, std::streamsize length) {
  const std::string shown = VisibleText(std::string_view(data, static_cast<size_t>(length)));
  target_.write(shown.data(), static_cast<std::streamsize>(shown.size()));
  return target_ ? length : 0;
}

int VisibleStream::Buffer::sync() {
  target_.flush();
  return target_ ? 0 : -1;
}

}  // namespace verdax::vxsetup
