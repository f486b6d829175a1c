/*
 * Follows both directions of a ZMODEM exchange byte by byte and works out what became of each file
 * offered. Feed picks the direction's Reader; Byte finds frames, decodes hex headers and undoes
 * escapes; Escaped gathers binary headers and subpackets. What passes its CRC goes on to Header or
 * Subpacket, which update the files and append events. The readers keep separate framing state, so
 * a frame may be split across calls, but they share the file list and the end flags, so bytes must
 * be fed in the order they passed.
 */
#include "zmodem_observer.h"

#include <array>

namespace verdax_sz {
namespace {

constexpr unsigned char kPad = '*';
constexpr unsigned char kZdle = 0x18;  // also CAN
constexpr int kCansToAbort = 5;
// lrzsz goes up to 8 KB a subpacket; anything much longer is a misreading.
constexpr size_t kSubpacketLimit = 16384;

enum HeaderType {
  kZrinit = 1,
  kZsinit = 2,
  kZfile = 4,
  kZskip = 5,
  kZabort = 7,
  kZfin = 8,
  kZdata = 10,
  kZeof = 11,
  kZferr = 12,
  kZcan = 16,
  kZcommand = 18,
};

// These letters end a subpacket only when a ZDLE comes before them; bare, they are data. After 'h'
// or 'k' the reader looks for a new header, after 'i' or 'j' another subpacket of the same frame
// follows.
constexpr char kZcrce = 'h', kZcrcg = 'i', kZcrcq = 'j', kZcrcw = 'k';

// Works from the high bit down, to match the left shift in CrcUpdate: entry 1 is shifted until its
// bit falls out and becomes 0x1021.
constexpr std::array<uint16_t, 256> Crc16Table() {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    table[i] = crc;
  }
  return table;
}

// The mirrored form, low bit first, to match the right shift in CrcUpdate: entry 128 becomes
// 0xEDB88320.
constexpr std::array<uint32_t, 256> Crc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    table[i] = crc;
  }
  return table;
}

constexpr auto kCrc16 = Crc16Table();
constexpr auto kCrc32 = Crc32Table();

// A CRC run over the checked bytes and then the check itself leaves 0
// (CRC-16) or the CRC-32 residue when the bytes came right.
constexpr uint32_t CrcStart(bool crc32) { return crc32 ? 0xFFFFFFFFu : 0; }
constexpr uint32_t CrcRight(bool crc32) { return crc32 ? 0xDEBB20E3u : 0; }

// The CRC-16 cast drops the bits shifted above 16; without it they would stay in the running value
// and the comparison with 0 would fail.
uint32_t CrcUpdate(bool crc32, uint32_t crc, unsigned char c) {
  if (crc32) return kCrc32[(crc ^ c) & 0xFF] ^ (crc >> 8);
  return static_cast<uint16_t>(kCrc16[((crc >> 8) ^ c) & 0xFF] ^ (crc << 8));
}

bool CheckPasses(std::string_view bytes, bool crc32) {
  uint32_t crc = CrcStart(crc32);
  for (const char c : bytes) crc = CrcUpdate(crc32, crc, static_cast<unsigned char>(c));
  return crc == CrcRight(crc32);
}

bool IsFlowControl(unsigned char byte) {
  return byte == 0x11 || byte == 0x13 || byte == 0x91 || byte == 0x93;
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool CarriesData(int type) {
  return type == kZfile || type == kZsinit || type == kZdata || type == kZcommand;
}

// Bytes 1 to 4 after the type hold the offset, lowest byte first: 00 04 00 00 gives 0x400, or
// 1024. The loop runs from byte 4 down so that the highest byte is shifted furthest.
uint32_t Position(std::string_view header) {
  uint32_t position = 0;
  for (int i = 4; i >= 1; --i) position = position << 8 | static_cast<unsigned char>(header[i]);
  return position;
}

}  // namespace

std::vector<ZmodemEvent> ZmodemObserver::Feed(Direction direction, std::string_view bytes) {
  std::vector<ZmodemEvent> events;
  Reader& reader = direction == Direction::kFromSender ? sender_ : receiver_;
  for (const char c : bytes) Byte(direction, reader, static_cast<unsigned char>(c), events);
  return events;
}

// Null before the first offer and again once the latest file is whole or skipped, so late headers
// and data cannot change a settled file. The pointer goes into files_ and must not be kept across
// a push_back.
ObservedFile* ZmodemObserver::Current() {
  return inFile_ && !files_.empty() ? &files_.back() : nullptr;
}

void ZmodemObserver::Byte(Direction direction, Reader& reader, unsigned char byte,
                          std::vector<ZmodemEvent>& events) {
  // A run of CANs is the abort either side sends; inside a frame a CAN is
  // always escaped, so the run cannot be data.
  reader.cans = byte == kZdle ? reader.cans + 1 : 0;
  // Tested for equality, so a sixth CAN in the run goes on to kSeek and is ignored there. The run
  // is counted ahead of the state switch because an abort can come in the middle of a header or a
  // subpacket.
  if (reader.cans == kCansToAbort) {
    reader.state = Reader::State::kSeek;
    reader.escape = false;
    if (!aborted_) events.push_back({ZmodemEvent::Kind::kAborted});
    aborted_ = true;
    return;
  }
  const unsigned char plain = byte & 0x7F;  // headers may come with parity set
  switch (reader.state) {
    case Reader::State::kSeek:
      if (plain == kPad) reader.state = Reader::State::kPad;
      return;
    case Reader::State::kPad:
      // More pads keep the state, so one '*' or several may lead to the ZDLE.
      if (plain == kZdle)
        reader.state = Reader::State::kFormat;
      else if (plain != kPad)
        reader.state = Reader::State::kSeek;
      return;
    case Reader::State::kFormat:
      reader.field.clear();
      reader.escape = false;
      if (plain == 'A' || plain == 'C') {
        reader.state = Reader::State::kBinary;
        reader.crc32 = plain == 'C';
      } else if (plain == 'B') {
        reader.state = Reader::State::kHex;
        reader.crc32 = false;
      } else {
        reader.state = Reader::State::kSeek;
      }
      return;
    case Reader::State::kHex: {
      if (IsFlowControl(byte)) return;
      if (HexValue(plain) < 0) {
        reader.state = Reader::State::kSeek;
        return;
      }
      reader.field += static_cast<char>(plain);
      // Fourteen digits make seven bytes: the type, four position bytes and two of CRC-16.
      if (reader.field.size() < 14) return;
      std::string header;
      for (size_t i = 0; i < 14; i += 2)
        header += static_cast<char>(HexValue(reader.field[i]) << 4 | HexValue(reader.field[i + 1]));
      reader.state = Reader::State::kSeek;
      if (!CheckPasses(header, false)) return;
      const int type = static_cast<unsigned char>(header[0]);
      // StartData must come after the state was set to kSeek, since it replaces it with kData.
      // Data is awaited from the sender only; the receiver's reader goes back to seeking after
      // each header. The subpackets take their CRC length from reader.crc32, set when the header's
      // format was read.
      if (direction == Direction::kFromSender && CarriesData(type)) StartData(reader, type);
      Header(direction, type, Position(header), events);
      return;
    }
    default:
      break;
  }
  // Binary headers and data: ZDLE escapes, flow control dropped.
  if (reader.escape) {
    // The escape stays pending here, so the next byte that is neither flow control nor ZDLE
    // completes it.
    if (IsFlowControl(byte) || byte == kZdle) return;
    reader.escape = false;
    // Must be tested before the general rule below: these letters are 0x68 to 0x6B and stand for a
    // frame end, not for an escaped byte.
    if (byte == kZcrce || byte == kZcrcg || byte == kZcrcq || byte == kZcrcw) {
      Escaped(direction, reader, byte, true, events);
    } else if (byte == 'l') {
      Escaped(direction, reader, 0x7F, false, events);
    } else if (byte == 'm') {
      Escaped(direction, reader, 0xFF, false, events);
    } else if ((byte & 0x60) == 0x40) {
      // An escaped control byte travels with bit 0x40 flipped: 0x58 comes back as 0x18, a ZDLE
      // that is data.
      Escaped(direction, reader, byte ^ 0x40, false, events);
    } else {
      reader.state = Reader::State::kSeek;
    }
    return;
  }
  if (byte == kZdle) {
    reader.escape = true;
    return;
  }
  if (IsFlowControl(byte)) return;
  Escaped(direction, reader, byte, false, events);
}

void ZmodemObserver::Escaped(Direction direction, Reader& reader, int value, bool frameEnd,
                             std::vector<ZmodemEvent>& events) {
  const size_t checkSize = reader.crc32 ? 4 : 2;
  switch (reader.state) {
    case Reader::State::kBinary: {
      // A subpacket end inside a header means the framing was lost, so the header is dropped and
      // the search starts again.
      if (frameEnd) {
        reader.state = Reader::State::kSeek;
        return;
      }
      reader.field += static_cast<char>(value);
      // Seven bytes with CRC-16, nine with CRC-32. The check bytes stay in the field because
      // CheckPasses runs over them too.
      if (reader.field.size() < 5 + checkSize) return;
      const std::string header = reader.field;
      reader.state = Reader::State::kSeek;
      if (!CheckPasses(header, reader.crc32)) return;
      const int type = static_cast<unsigned char>(header[0]);
      if (direction == Direction::kFromSender && CarriesData(type)) StartData(reader, type);
      Header(direction, type, Position(header), events);
      return;
    }
    case Reader::State::kData:
      // The end letter is covered by the check as well, so it goes into the CRC before the state
      // changes.
      reader.running = CrcUpdate(reader.crc32, reader.running, static_cast<unsigned char>(value));
      if (frameEnd) {
        reader.end = static_cast<char>(value);
        reader.checkBytes = 0;
        reader.state = Reader::State::kCrc;
      } else if (reader.length < kSubpacketLimit) {
        ++reader.length;
        // A file's data is only counted; the other subpackets are read.
        if (reader.headerType != kZdata) reader.field += static_cast<char>(value);
      } else {
        reader.state = Reader::State::kSeek;
      }
      return;
    case Reader::State::kCrc: {
      if (frameEnd) {
        reader.state = Reader::State::kSeek;
        return;
      }
      reader.running = CrcUpdate(reader.crc32, reader.running, static_cast<unsigned char>(value));
      // The check bytes come through the same unescaping as data, so this counts decoded bytes,
      // not those on the line.
      if (++reader.checkBytes < checkSize) return;
      if (reader.running != CrcRight(reader.crc32)) {
        reader.state = Reader::State::kSeek;
        return;
      }
      // Reached only with a right CRC, so a damaged subpacket neither moves an offset nor offers a
      // file.
      Subpacket(reader.field, reader.length, reader.headerType, events);
      if (reader.end == kZcrce || reader.end == kZcrcw)
        reader.state = Reader::State::kSeek;
      else
        StartData(reader, reader.headerType);
      return;
    }
    default:
      reader.state = Reader::State::kSeek;
  }
}

void ZmodemObserver::Header(Direction direction, int type, uint32_t position,
                            std::vector<ZmodemEvent>& events) {
  ObservedFile* file = Current();
  // This is -1 while no file was offered, but it is used only past the null check on file.
  const int index = static_cast<int>(files_.size()) - 1;
  switch (type) {
    case kZfin:
      // Both sides may send a ZFIN; the flag keeps it to one event.
      if (!finished_) events.push_back({ZmodemEvent::Kind::kFinished});
      finished_ = true;
      return;
    case kZabort:
    case kZferr:
    case kZcan:
      if (!aborted_) events.push_back({ZmodemEvent::Kind::kAborted});
      aborted_ = true;
      return;
    default:
      break;
  }
  if (file == nullptr) return;
  if (direction == Direction::kFromSender) {
    // A ZDATA may go back to an earlier offset to resend: offset then drops, say from 4096 to
    // 1024, while highest stays at 4096.
    if (type == kZdata) file->offset = position;
    if (type == kZeof) file->eofAt = position;
    return;
  }
  // From here on it is the receiver's answer. A ZSKIP settles the file however much of it went. A
  // ZRINIT settles it only after a ZEOF that the data has reached and that agrees with a known
  // size: with size 3000, a ZEOF at 2000 leaves the file open.
  if (type == kZskip) {
    file->state = ObservedFile::State::kSkipped;
    inFile_ = false;
    events.push_back({ZmodemEvent::Kind::kSkipped, index});
  } else if (type == kZrinit && file->eofAt >= 0 && file->highest >= file->eofAt &&
             (file->size < 0 || file->eofAt == file->size)) {
    // The receiver takes a ZEOF only at the offset it has itself, and asks
    // for the next file with ZRINIT only then.
    file->state = ObservedFile::State::kWhole;
    // With the file closed, a repeated ZRINIT finds no current file and kWhole is not reported
    // twice.
    inFile_ = false;
    events.push_back({ZmodemEvent::Kind::kWhole, index});
  }
}

void ZmodemObserver::StartData(Reader& reader, int headerType) {
  reader.state = Reader::State::kData;
  reader.headerType = headerType;
  reader.field.clear();
  reader.length = 0;
  reader.running = CrcStart(reader.crc32);
}

void ZmodemObserver::Subpacket(const std::string& data, size_t length, int headerType,
                               std::vector<ZmodemEvent>& events) {
  if (headerType == kZfile) {
    // The name ends at the NUL and the size follows in decimal: "a.txt", NUL, "1234 ..." gives
    // 1234. Without a NUL the whole subpacket is the name; without digits the size stays -1.
    const size_t nul = data.find('\0');
    const std::string name = data.substr(0, nul);
    long long size = -1;
    if (nul != std::string::npos && nul + 1 < data.size()) {
      long long digits = 0;
      bool any = false;
      for (size_t i = nul + 1; i < data.size() && data[i] >= '0' && data[i] <= '9'; ++i) {
        digits = digits * 10 + (data[i] - '0');
        any = true;
        // Stopping past 2^50 keeps the next multiplication by ten well inside a long long.
        if (digits > (1LL << 50)) break;
      }
      if (any) size = digits;
    }
    // sz may offer the same file again before the receiver answers (it does
    // with -e): the same offer, not a new file.
    ObservedFile* file = Current();
    // Only a file still open is matched; the same name after it was settled makes a new entry.
    if (file != nullptr && file->name == name) {
      if (size >= 0) file->size = size;
      return;
    }
    ObservedFile offered;
    offered.name = name;
    offered.size = size;
    files_.push_back(offered);
    inFile_ = true;
    events.push_back({ZmodemEvent::Kind::kOffered, static_cast<int>(files_.size()) - 1});
    return;
  }
  ObservedFile* file = Current();
  if (headerType != kZdata || file == nullptr) return;
  // The length is used because the bytes of file data are not kept in the field.
  file->offset += static_cast<long long>(length);
  if (file->offset > file->highest) file->highest = file->offset;
  file->dataBegun = true;
  events.push_back({ZmodemEvent::Kind::kData, static_cast<int>(files_.size()) - 1});
}

}  // namespace verdax_sz
