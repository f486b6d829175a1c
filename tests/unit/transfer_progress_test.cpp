// verdax-sz's progress lines as the door reads them for the log and the status.
#include <gtest/gtest.h>

#include "transfer/transfer_progress.h"

namespace verdax {
namespace {

// Take answers whether a line is progress; the three refused lines leave Files at two entries.
TEST(TransferProgressTest, EachFileWithItsBytesRateAndTime) {
  TransferProgress progress;
  EXPECT_TRUE(progress.Take("Sending GAME.ZIP", 1000));
  EXPECT_TRUE(progress.Take("Sending GAME.ZIP: 512 of 900 bytes, 9000 cps", 1100));
  EXPECT_TRUE(progress.Take("Sent GAME.ZIP: 900 bytes, 8800 cps", 1400));
  // The name holds ": " itself, so cutting at the first colon would give "my file"; the Find below
  // needs the whole name.
  EXPECT_TRUE(progress.Take("Sending my file: v2.ZIP: 10 of 20 bytes, 5 cps", 1500));
  EXPECT_FALSE(progress.Take("verdax-sz: a local logon: 1 of 1 files copied to /x", 1600));
  EXPECT_FALSE(progress.Take("Sending GAME.ZIP: now", 1600));
  EXPECT_FALSE(progress.Take("DSZ 1.2 on COM1", 1600));
  ASSERT_EQ(progress.Files().size(), 2u);

  // Found although the case differs and a DOS directory precedes the name.
  const FileProgress* game = progress.Find("C:\\FILES\\game.zip");
  ASSERT_NE(game, nullptr);
  EXPECT_TRUE(game->finished);
  EXPECT_EQ(game->bytes, 900);
  EXPECT_EQ(game->size, 900);
  EXPECT_EQ(game->cps, 8800);
  // 1400 - 1000: time runs from the first "Sending" line, not from the update at 1100.
  EXPECT_EQ(game->endedMs - game->beganMs, 400);

  const FileProgress* other = progress.Find("my file: v2.ZIP");
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->finished);
  EXPECT_EQ(other->bytes, 10);
  EXPECT_EQ(other->size, 20);
  EXPECT_EQ(progress.Find("TOOLS.ZIP"), nullptr);
}

}  // namespace
}  // namespace verdax
