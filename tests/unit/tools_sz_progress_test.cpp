// verdax-sz's reading of what `sz -vv` writes on standard error: one short
// line per update for the door's local screen, whatever the chunking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "verdax-sz/sz_progress.h"

namespace verdax_sz {
namespace {

// sz 0.12.21's own output for a two-file batch, shortened.
constexpr char kSzOutput[] =
    "Sending: /srv/bbs/files/game.zip\n\r"
    "Bytes Sent:   1024/ 300000   BPS:1270700  ETA 00:00  \r"
    "Bytes Sent: 299008/ 300000   BPS:49826398 ETA 00:00  \r"
    "Bytes Sent: 300000   BPS:45255761                        \n"
    "Sending: news.txt\n\r"
    "Bytes Sent:      0/   5000   BPS:0        ETA 00:00  \r"
    "\n\r\nTransfer incomplete\n";

const std::vector<std::string> kShown = {
    "Sending game.zip\n",
    "Sending game.zip: 1024 of 300000 bytes, 1270700 cps\r",
    "Sending game.zip: 299008 of 300000 bytes, 49826398 cps\r",
    "Sent game.zip: 300000 bytes, 45255761 cps\n",
    "Sending news.txt\n",
    "Sending news.txt: 0 of 5000 bytes, 0 cps\r",
    "Transfer incomplete\n",
};

TEST(SzProgressTest, EveryUpdateBecomesOneLineInAnyChunking) {
  const std::string output = kSzOutput;
  for (const size_t chunk : {output.size(), size_t{1}, size_t{7}}) {
    SzProgress progress;
    std::vector<std::string> shown;
    for (size_t at = 0; at < output.size(); at += chunk) {
      for (std::string& line : progress.Feed(output.substr(at, chunk))) shown.push_back(line);
    }
    for (std::string& line : progress.Finish()) shown.push_back(line);
    EXPECT_EQ(shown, kShown) << "chunks of " << chunk;
    ASSERT_EQ(progress.Files().size(), 2u);
    EXPECT_TRUE(progress.Files()[0].finished);
    EXPECT_EQ(progress.Files()[0].sent, 300000);
    EXPECT_FALSE(progress.Files()[1].finished);
    EXPECT_EQ(progress.Files()[1].size, 5000);
  }
}

TEST(SzProgressTest, AnEndlessLineIsCutNotKept) {
  SzProgress progress;
  EXPECT_TRUE(progress.Feed(std::string(1 << 20, 'x')).empty());
  const std::vector<std::string> rest = progress.Finish();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_LT(rest[0].size(), 1024u);
}

// Updates close together reach the door as the latest one; a file's start
// or result line is never held back, and the update before it goes first.
TEST(SzProgressTest, UpdatesAreThinnedToOneAnIntervalWithNothingLostAtTheEdges) {
  UpdateThrottle throttle(100);
  using Lines = std::vector<std::string>;
  EXPECT_EQ(throttle.Take({"Sending a\n", "a: 1\r", "a: 2\r"}, 0), (Lines{"Sending a\n", "a: 1\r"}));
  EXPECT_EQ(throttle.Take({"a: 3\r"}, 50), Lines{});
  EXPECT_EQ(throttle.Take({"a: 4\r"}, 100), Lines{"a: 4\r"});
  EXPECT_EQ(throttle.Take({"a: 5\r", "Sent a\n", "Sending b\n"}, 120),
            (Lines{"a: 5\r", "Sent a\n", "Sending b\n"}));
  EXPECT_EQ(throttle.Take({"b: 1\r"}, 130), Lines{});
  EXPECT_EQ(throttle.Flush(), Lines{"b: 1\r"});
  EXPECT_EQ(throttle.Flush(), Lines{});
}

}  // namespace
}  // namespace verdax_sz
