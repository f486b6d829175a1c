// verdax-sz's reading of a ZMODEM exchange: which files reached the receiver
// whole, from the frames both sides sent, whatever sz says of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sz_zmodem_writer.h"
#include "verdax-sz/zmodem_observer.h"

namespace verdax_sz {
namespace {

using State = ObservedFile::State;
using namespace verdax_sz::zmodem_test;

const std::string kFile = Bytes(3000);
const std::string kCans = std::string(8, '\x18') + std::string(10, '\b');

struct Step {
  Direction from;
  std::string bytes;
};

struct Expected {
  std::string name;
  long long size;
  long long offset;
  State state;
};

struct ObserverCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<Expected> files;
  bool aborted = false;
  bool finished = false;
};

void PrintTo(const ObserverCase& c, std::ostream* os) { *os << c.name; }

constexpr Direction S = Direction::kFromSender;
constexpr Direction R = Direction::kFromReceiver;

// One file sent whole: the sender's frames in the given form, the receiver's in hex.
std::vector<Step> Whole(const Writer& w) {
  const Writer hex{Form::kHex};
  return {{R, hex.Header(ZRINIT)},   {S, w.File("A.BIN", 3000)},
          {R, hex.Header(ZRPOS, 0)}, {S, w.Send(kFile, 0, 3000) + w.Header(ZEOF, 3000)},
          {R, hex.Header(ZRINIT)},   {S, hex.Header(ZFIN)},
          {R, hex.Header(ZFIN)},     {S, "OO"}};
}

const Writer kHex{Form::kHex};
const Writer kBin16{Form::kBin16};
const Writer kBin32{Form::kBin32};
const Writer kEscaped{Form::kBin32, true};
const Writer kRub{Form::kBin16, false, true};

const ObserverCase kCases[] = {
    {"Bin16Headers", Whole(kBin16), {{"A.BIN", 3000, 3000, State::kWhole}}, false, true},
    {"Bin32Headers", Whole(kBin32), {{"A.BIN", 3000, 3000, State::kWhole}}, false, true},
    {"EveryControlEscaped", Whole(kEscaped), {{"A.BIN", 3000, 3000, State::kWhole}}, false, true},
    {"RubEscapes", Whole(kRub), {{"A.BIN", 3000, 3000, State::kWhole}}, false, true},
    {"FlowControlBetweenBytes",
     {{S, kBin32.File("A.BIN", 3000)},
      {S,
       [] {
         std::string data = kBin32.Send(kFile, 0, 3000);
         for (size_t at = 100; at < data.size(); at += 300) data.insert(at, "\x11");
         return data + kBin32.Header(ZEOF, 3000);
       }()},
      {R, kHex.Header(ZRINIT)}},
     {{"A.BIN", 3000, 3000, State::kWhole}}},
    // rz -p: the receiver has the file and says so before any data.
    {"SkippedBeforeItsData",
     {{R, kHex.Header(ZRINIT)},
      {S, kBin32.File("A.BIN", 3000)},
      {R, kHex.Header(ZSKIP)},
      {R, kHex.Header(ZRINIT)},
      {S, kBin32.File("B.TXT", 6)}},
     {{"A.BIN", 3000, 0, State::kSkipped}, {"B.TXT", 6, 0, State::kOpen}}},
    // A receiver that lost a subpacket asks for it again; the offset follows.
    {"ResentAfterZrpos",
     {{S, kBin32.File("A.BIN", 3000)},
      {S, kBin32.Send(kFile, 0, 2048)},
      {R, kHex.Header(ZRPOS, 1024)},
      {S, kBin32.Send(kFile, 1024, 1500)}},
     {{"A.BIN", 3000, 1500, State::kOpen}}},
    {"ResentThenWhole",
     {{S, kBin32.File("A.BIN", 3000)},
      {S, kBin32.Send(kFile, 0, 2048)},
      {R, kHex.Header(ZRPOS, 1024)},
      {S, kBin32.Send(kFile, 1024, 3000) + kBin32.Header(ZEOF, 3000)},
      {R, kHex.Header(ZRINIT)}},
     {{"A.BIN", 3000, 3000, State::kWhole}}},
    // The receiver asked for the next file before the file's end: not whole.
    {"ZrinitBeforeTheEnd",
     {{S, kBin32.File("A.BIN", 3000)}, {S, kBin32.Send(kFile, 0, 2048)}, {R, kHex.Header(ZRINIT)}},
     {{"A.BIN", 3000, 2048, State::kOpen}}},
    {"EndNeverAnswered",
     {{S, kBin32.File("A.BIN", 3000)},
      {S, kBin32.Send(kFile, 0, 3000) + kBin32.Header(ZEOF, 3000)}},
     {{"A.BIN", 3000, 3000, State::kOpen}}},
    // A ZEOF short of the size, answered, is still not the whole file.
    {"EndShortOfTheSize",
     {{S, kBin32.File("A.BIN", 3000)},
      {S, kBin32.Send(kFile, 0, 2048) + kBin32.Header(ZEOF, 2048)},
      {R, kHex.Header(ZRINIT)}},
     {{"A.BIN", 3000, 2048, State::kOpen}}},
    {"CorruptSubpacketNotCounted",
     {{S, kBin32.File("A.BIN", 3000)},
      {S,
       [] {
         std::string data = kBin32.Send(kFile, 0, 2048);
         data[1500] = static_cast<char>(data[1500] ^ 0x01);
         return data;
       }()}},
     {{"A.BIN", 3000, 1024, State::kOpen}}},
    // sz offers the file again before the receiver answers (it does with -e).
    {"OfferedTwice",
     {{S, kBin32.File("A.BIN", 3000) + kBin32.File("A.BIN", 3000)}},
     {{"A.BIN", 3000, 0, State::kOpen}}},
    {"ReceiverCancels",
     {{S, kBin32.File("A.BIN", 3000)}, {S, kBin32.Send(kFile, 0, 1024)}, {R, kCans}},
     {{"A.BIN", 3000, 1024, State::kOpen}},
     true},
    {"SenderAborts",
     {{S, kBin32.File("A.BIN", 3000)}, {S, kBin32.Send(kFile, 0, 1024)}, {R, kHex.Header(ZABORT)}},
     {{"A.BIN", 3000, 1024, State::kOpen}},
     true},
    // Data after a file is whole (sz -e resends on a stale ZRPOS) changes nothing.
    {"DataAfterWhole",
     {{S, kBin32.File("A.BIN", 3000)},
      {S, kBin32.Send(kFile, 0, 3000) + kBin32.Header(ZEOF, 3000)},
      {R, kHex.Header(ZRINIT)},
      {S, kBin32.Send(kFile, 0, 1024)},
      {R, kHex.Header(ZRINIT)}},
     {{"A.BIN", 3000, 3000, State::kWhole}}},
    {"EmptyFile",
     {{S, kBin32.File("EMPTY", 0)},
      {R, kHex.Header(ZRPOS, 0)},
      {S, kBin32.Header(ZDATA, 0) + kBin32.Data("", 'h') + kBin32.Header(ZEOF, 0)},
      {R, kHex.Header(ZRINIT)}},
     {{"EMPTY", 0, 0, State::kWhole}}},
    // A 7-bit line may set the high bit of a hex header's bytes.
    {"HexHeaderWithParity",
     {{S, kBin32.File("A.BIN", 3000)},
      {S, kBin32.Send(kFile, 0, 3000) + kBin32.Header(ZEOF, 3000)},
      {R, [] {
         std::string header = kHex.Header(ZRINIT);
         for (char& c : header) c = static_cast<char>(c | 0x80);
         return header;
       }()}},
     {{"A.BIN", 3000, 3000, State::kWhole}}},
};

class ObserverTest : public ::testing::TestWithParam<ObserverCase> {};

TEST_P(ObserverTest, ReadsTheExchangeInAnyChunking) {
  const ObserverCase& c = GetParam();
  for (const size_t chunk : {size_t{0}, size_t{1}, size_t{5}}) {
    ZmodemObserver observer;
    for (const Step& step : c.steps) {
      const size_t size = chunk == 0 ? step.bytes.size() : chunk;
      for (size_t at = 0; at < step.bytes.size(); at += size)
        observer.Feed(step.from, std::string_view(step.bytes).substr(at, size));
    }
    const auto& files = observer.Files();
    ASSERT_EQ(files.size(), c.files.size()) << "chunks of " << chunk;
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].name, c.files[i].name);
      EXPECT_EQ(files[i].size, c.files[i].size);
      EXPECT_EQ(files[i].offset, c.files[i].offset) << files[i].name << " chunks of " << chunk;
      EXPECT_EQ(files[i].state, c.files[i].state) << files[i].name << " chunks of " << chunk;
    }
    EXPECT_EQ(observer.Aborted(), c.aborted);
    EXPECT_EQ(observer.Finished(), c.finished);
  }
}

INSTANTIATE_TEST_SUITE_P(Exchanges, ObserverTest, ::testing::ValuesIn(kCases),
                         ::testing::PrintToStringParamName());

TEST(ObserverTest, EventsTellEachFileOnce) {
  ZmodemObserver observer;
  using Kind = ZmodemEvent::Kind;
  std::vector<Kind> kinds;
  for (const Step& step : Whole(kBin32))
    for (const ZmodemEvent& event : observer.Feed(step.from, step.bytes))
      kinds.push_back(event.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kOffered, Kind::kData, Kind::kData, Kind::kData,
                                      Kind::kWhole, Kind::kFinished}));
}

// Real lrzsz: `sz -e -b -vv C.BIN B.TXT` relayed to `rz -b` over pipes, both
// directions recorded as they passed (records: S sender, R receiver, E sz's
// standard error; a 4-byte little-endian length each). rz received both
// files byte for byte; sz called both "skipped".
TEST(ObserverTest, SzWithEscapesCallsWholeFilesSkipped) {
  std::ifstream in(std::string(VERDAX_SOURCE_DIR) + "/tests/unit/fixtures/sz_escape_batch.cap",
                   std::ios::binary);
  ASSERT_TRUE(in) << "fixture missing";
  std::ostringstream contents;
  contents << in.rdbuf();
  const std::string capture = contents.str();
  ZmodemObserver observer;
  std::string szSaid;
  for (size_t at = 0; at + 5 <= capture.size();) {
    const char tag = capture[at];
    uint32_t size = 0;
    for (int i = 4; i >= 1; --i) size = size << 8 | static_cast<unsigned char>(capture[at + i]);
    const std::string bytes = capture.substr(at + 5, size);
    at += 5 + size;
    if (tag == 'E')
      szSaid += bytes;
    else
      observer.Feed(tag == 'S' ? S : R, bytes);
  }
  EXPECT_NE(szSaid.find("skipped: C.BIN"), std::string::npos) << szSaid;
  EXPECT_NE(szSaid.find("skipped: B.TXT"), std::string::npos) << szSaid;
  ASSERT_EQ(observer.Files().size(), 2u);
  EXPECT_EQ(observer.Files()[0].name, "C.BIN");
  EXPECT_EQ(observer.Files()[0].state, State::kWhole);
  EXPECT_EQ(observer.Files()[0].eofAt, 3000);
  EXPECT_EQ(observer.Files()[1].name, "B.TXT");
  EXPECT_EQ(observer.Files()[1].state, State::kWhole);
  EXPECT_TRUE(observer.Finished());
  EXPECT_FALSE(observer.Aborted());
}

}  // namespace
}  // namespace verdax_sz
