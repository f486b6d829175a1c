// What a ZMODEM exchange says about each file, read from the bytes that pass
// between sz and the receiver. Pure: bytes in, events and per-file state out.
// sz's own verdict cannot be trusted (with -e it calls a file the receiver
// has whole "skipped"), the exchange can: a file is whole when every byte of
// it went, its ZEOF said so and the receiver answered that ZEOF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace verdax_sz {

enum class Direction { kFromSender, kFromReceiver };

struct ObservedFile {
  std::string name;       // as the ZFILE subpacket names it
  long long size = -1;    // as the ZFILE subpacket gives it; -1 when it does not
  long long offset = 0;   // file offset just past the last data byte seen
  long long highest = 0;  // the furthest offset reached
  long long eofAt = -1;   // the offset of the latest ZEOF, -1 before one
  bool dataBegun = false;
  enum class State { kOpen, kWhole, kSkipped } state = State::kOpen;
};

struct ZmodemEvent {
  enum class Kind {
    kOffered,   // a ZFILE for a new file
    kData,      // a data subpacket: the file's offset moved
    kWhole,     // the receiver answered the ZEOF of a file sent to its end
    kSkipped,   // the receiver skipped a file (ZSKIP)
    kAborted,   // ZABORT, ZFERR, ZCAN or a run of CANs from either side
    kFinished,  // a ZFIN
  } kind;
  int file = -1;  // index into Files(), -1 for the batch-wide kinds
};

class ZmodemObserver {
 public:
  // Bytes in the order they passed; the events they completed.
  std::vector<ZmodemEvent> Feed(Direction direction, std::string_view bytes);

  [[nodiscard]] const std::vector<ObservedFile>& Files() const { return files_; }
  [[nodiscard]] bool Aborted() const { return aborted_; }
  [[nodiscard]] bool Finished() const { return finished_; }

 private:
  // One direction's frame reader: headers and, after ZFILE, ZSINIT, ZDATA
  // and ZCOMMAND, data subpackets.
  struct Reader {
    enum class State { kSeek, kPad, kFormat, kHex, kBinary, kData, kCrc } state = State::kSeek;
    bool escape = false;    // a ZDLE came, the next byte is escaped
    bool crc32 = false;     // the frame's CRC length (ZBIN32 and its data)
    int cans = 0;           // CANs in a row
    std::string field;      // the header, or a subpacket other than file data
    size_t length = 0;      // the subpacket's bytes so far
    uint32_t running = 0;   // its CRC so far
    char end = 0;           // the subpacket's end (ZCRCE..ZCRCW)
    size_t checkBytes = 0;  // check bytes read after the end
    int headerType = -1;    // the header whose data is being read
  };

  void Byte(Direction direction, Reader& reader, unsigned char byte,
            std::vector<ZmodemEvent>& events);
  void Escaped(Direction direction, Reader& reader, int value, bool frameEnd,
               std::vector<ZmodemEvent>& events);
  void Header(Direction direction, int type, uint32_t position, std::vector<ZmodemEvent>& events);
  static void StartData(Reader& reader, int headerType);
  void Subpacket(const std::string& data, size_t length, int headerType,
                 std::vector<ZmodemEvent>& events);
  ObservedFile* Current();

  Reader sender_;
  Reader receiver_;
  std::vector<ObservedFile> files_;
  bool inFile_ = false;  // the latest file still takes data
  bool aborted_ = false;
  bool finished_ = false;
};

}  // namespace verdax_sz
