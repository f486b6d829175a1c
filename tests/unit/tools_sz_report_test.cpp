// verdax-sz's per-file lines for the door: their exact forms, and a batch
// told from the exchange with its times, progress and results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sz_zmodem_writer.h"
#include "verdax-sz/batch_report.h"

namespace verdax_sz {
namespace {

using namespace verdax_sz::zmodem_test;

TEST(BatchReportTest, LinesHaveTheDoorsForms) {
  EXPECT_EQ(SendingLine("GAME.ZIP"), "Sending GAME.ZIP\n");
  EXPECT_EQ(ProgressLine("GAME.ZIP", 1024, 300000, 4096),
            "Sending GAME.ZIP: 1024 of 300000 bytes, 4096 cps\r");
  EXPECT_EQ(SentLine("read me.txt", 300000, 150000, 2'000'400),
            "Sent read me.txt: 300000 bytes, 150000 cps, 2.000 s\n");
  EXPECT_EQ(SentLine("A", 15, 3471, 4'321), "Sent A: 15 bytes, 3471 cps, 0.004 s\n");
  EXPECT_EQ(SentLine("A", 15, 15000, 240), "Sent A: 15 bytes, 15000 cps, 0.001 s\n");
  EXPECT_EQ(NotSentLine("A", 93184, 300000, "skipped by the receiver"),
            "Not sent A: 93184 of 300000 bytes, skipped by the receiver\n");
  EXPECT_EQ(MissingLine("GONE.ZIP", "No such file or directory"),
            "Missing GONE.ZIP: No such file or directory\n");
  EXPECT_EQ(Rate(1000, 500'000), 2000);
  EXPECT_EQ(Rate(15, 0), 15000);  // under a millisecond counts as one
}

// Feeds the observer and the report together at the given times.
class Batch {
 public:
  explicit Batch(std::vector<ListedFile> files) : report_(std::move(files)) {}
  Lines Feed(Direction from, const std::string& bytes, Micros now) {
    return report_.Take(observer_.Feed(from, bytes), observer_, now);
  }
  BatchReport& report() { return report_; }

 private:
  ZmodemObserver observer_;
  BatchReport report_;
};

constexpr Direction S = Direction::kFromSender;
constexpr Direction R = Direction::kFromReceiver;
const Writer kW{Form::kBin32};
const Writer kHex{Form::kHex};

TEST(BatchReportTest, AFileSentWholeHasItsTimesFromItsOwnStart) {
  const std::string file = Bytes(10240);
  Batch batch({{"/srv/files/GAME.ZIP", 10240}});
  EXPECT_EQ(batch.Feed(S, kW.File("GAME.ZIP", 10240), 1'000'000), Lines{"Sending GAME.ZIP\n"});
  EXPECT_EQ(batch.Feed(R, kHex.Header(ZRPOS, 0), 1'100'000), Lines{});
  // Subpackets every 100 ms: an update once the interval has passed, never
  // more often, with the offset of the data relayed and the rate since the
  // first data byte.
  Lines shown;
  auto send = [&](int from, int to, Micros now) {
    for (auto& line : batch.Feed(S, kW.Send(file, from * 1024, to * 1024), now))
      shown.push_back(line);
  };
  for (int i = 0; i < 8; ++i) send(i, i + 1, 1'100'000 + i * 100'000);
  EXPECT_EQ(shown, (Lines{"Sending GAME.ZIP: 4096 of 10240 bytes, 13653 cps\r",
                          "Sending GAME.ZIP: 7168 of 10240 bytes, 11946 cps\r"}));
  // An update held back goes out when its time comes, without more bytes.
  EXPECT_EQ(batch.report().NextDue(), 1'950'000);
  EXPECT_EQ(batch.report().Due(1'900'000), Lines{});
  EXPECT_EQ(batch.report().Due(1'950'000),
            Lines{"Sending GAME.ZIP: 8192 of 10240 bytes, 9637 cps\r"});
  EXPECT_EQ(batch.report().NextDue(), -1);
  shown.clear();
  send(8, 10, 2'000'000);
  EXPECT_EQ(shown, Lines{});
  EXPECT_EQ(batch.Feed(S, kW.Header(ZEOF, 10240), 2'100'000), Lines{});
  EXPECT_EQ(batch.Feed(R, kHex.Header(ZRINIT), 2'300'000),
            Lines{"Sent GAME.ZIP: 10240 bytes, 8533 cps, 1.300 s\n"});
  EXPECT_TRUE(batch.report().AllSent());
  EXPECT_EQ(batch.report().End("cut", "never offered"), Lines{});
}

TEST(BatchReportTest, EveryFileGetsOneResult) {
  const std::string first = Bytes(3000);
  Batch batch({{"a/A.BIN", 3000}, {"b/B.TXT", 6}, {"c/C.TXT", 9}, {"d/D.TXT", 12}});
  Lines shown;
  auto feed = [&](Direction from, const std::string& bytes, Micros now) {
    for (auto& line : batch.Feed(from, bytes, now)) shown.push_back(line);
  };
  feed(S, kW.File("A.BIN", 3000), 0);
  feed(S, kW.File("A.BIN", 3000), 0);  // offered twice: one file
  feed(R, kHex.Header(ZSKIP), 10'000);
  feed(S, kW.File("B.TXT", 6), 20'000);
  feed(S, kW.Send("abcdef", 0, 6), 30'000);
  // C.TXT was never offered (sz could not open it): D.TXT is D.TXT.
  feed(S, kW.File("D.TXT", 12), 40'000);
  feed(S, kW.Send("0123456789ab", 0, 5), 50'000);
  for (auto& line : batch.report().End("the transfer ended before its end was answered",
                                       "not offered before the transfer ended"))
    shown.push_back(line);
  EXPECT_EQ(shown, (Lines{
                       "Sending A.BIN\n",
                       "Not sent A.BIN: 0 of 3000 bytes, skipped by the receiver\n",
                       "Sending B.TXT\n",
                       "Not sent B.TXT: 6 of 6 bytes, sz went on to the next file before the "
                       "receiver answered this one's end\n",
                       "Sending D.TXT\n",
                       "Not sent C.TXT: 0 of 9 bytes, not offered before the transfer ended\n",
                       "Not sent D.TXT: 5 of 12 bytes, the transfer ended before its end was "
                       "answered\n",
                   }));
  EXPECT_FALSE(batch.report().AllSent());
  EXPECT_EQ(batch.report().Unsent(),
            (std::vector<std::string>{"a/A.BIN", "b/B.TXT", "c/C.TXT", "d/D.TXT"}));
}

}  // namespace
}  // namespace verdax_sz
