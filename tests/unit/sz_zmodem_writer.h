// A ZMODEM writer of the tests' own, CRCs bit by bit, so verdax-sz's reading
// of the exchange is checked against something else than its own tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace verdax_sz::zmodem_test {

enum Type {
  ZRQINIT = 0,
  ZRINIT = 1,
  ZACK = 3,
  ZFILE = 4,
  ZSKIP = 5,
  ZABORT = 7,
  ZFIN = 8,
  ZRPOS = 9,
  ZDATA = 10,
  ZEOF = 11
};

// Polynomial 0x1021, high bit first, starting from 0. The single byte 0x01 is shifted up to 0x8000
// in seven steps, and the eighth gives 0x1021.
inline uint16_t Crc16(const std::string& bytes) {
  uint16_t crc = 0;
  for (const unsigned char c : bytes) {
    crc ^= static_cast<uint16_t>(c << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// The reflected form, low bit first: it starts from all ones and is inverted at the end, so no
// bytes at all give 0.
inline uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char c : bytes) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

enum class Form { kHex, kBin16, kBin32 };

struct Writer {
  Form form = Form::kBin32;
  bool escapeControls = false;  // sz -e
  bool rubEscapes = false;      // DEL and 0xFF as ZRUB0/ZRUB1

  std::string Escape(const std::string& bytes) const {
    std::string out;
    for (const unsigned char c : bytes) {
      const bool always =
          c == 0x18 || c == 0x10 || c == 0x90 || c == 0x11 || c == 0x91 || c == 0x13 || c == 0x93;
      // Tested first because the general rule, which flips bit 0x40, has other codes for these two
      // bytes.
      if (rubEscapes && (c == 0x7F || c == 0xFF)) {
        out += "\x18";
        // The mask matches 0x00 to 0x1F and 0x80 to 0x9F.
        out += c == 0x7F ? 'l' : 'm';
      } else if (always || (escapeControls && (c & 0x60) == 0)) {
        // For example 0x11 goes out as 0x18 0x51, so the link never sees a bare XON.
        out += '\x18';
        out += static_cast<char>(c ^ 0x40);
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  }

  // The CRC-32 goes low byte first, the CRC-16 high byte first. The result is raw; binary headers
  // and data escape it afterwards.
  std::string Check(const std::string& bytes) const {
    std::string check;
    if (form == Form::kBin32) {
      const uint32_t crc = Crc32(bytes);
      for (int i = 0; i < 4; ++i) check += static_cast<char>(crc >> (8 * i) & 0xFF);
    } else {
      const uint16_t crc = Crc16(bytes);
      check += static_cast<char>(crc >> 8);
      check += static_cast<char>(crc & 0xFF);
    }
    return check;
  }

  std::string Header(int type, uint32_t position = 0) const {
    std::string header(1, static_cast<char>(type));
    for (int i = 0; i < 4; ++i) header += static_cast<char>(position >> (8 * i) & 0xFF);
    if (form == Form::kHex) {
      static const char kDigits[] = "0123456789abcdef";
      // Split in two because B is a hex digit and would be read as part of the \x18 escape.
      std::string text =
          "**\x18"
          "B";
      for (const unsigned char c : header + Check(header)) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
      }
      return text + "\r\x8a\x11";
    }
    return std::string("*\x18") + (form == Form::kBin32 ? 'C' : 'A') +
           Escape(header + Check(header));
  }

  // The CRC covers the unescaped bytes and the end character, which itself is sent unescaped after
  // 0x18.
  std::string Data(const std::string& bytes, char end) const {
    return Escape(bytes) + '\x18' + end + Escape(Check(bytes + end));
  }

  std::string File(const std::string& name, long long size) const {
    // After the name and its NUL come size, modification time, octal mode, serial number, files
    // left and bytes left.
    return Header(ZFILE) +
           Data(name + '\0' + std::to_string(size) + " 0 100644 0 1 " + std::to_string(size) + '\0',
                'k');
  }

  // ZDATA at from, then the file's bytes [from, to) in subpackets of 1024.
  std::string Send(const std::string& file, size_t from, size_t to) const {
    std::string out = Header(ZDATA, static_cast<uint32_t>(from));
    // For 3000 bytes from 0 the pieces are 1024, 1024 and 952, and only the last ends the frame
    // with 'h'. With from equal to to, the header goes out alone.
    for (size_t at = from; at < to; at += 1024) {
      const size_t end = std::min(to, at + 1024);
      out += Data(file.substr(at, end - at), end == to ? 'h' : 'i');
    }
    return out;
  }
};

inline std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  // Each run of 256 holds every byte value, so all escapes occur. The i / 256 term shifts each run
  // by one (byte 0 is 0, byte 256 is 1), so data put at a wrong offset shows.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  return bytes;
}

}  // namespace verdax_sz::zmodem_test
