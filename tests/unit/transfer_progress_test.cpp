// verdax-sz's progress lines as the door reads them for the log and the status.
#include <gtest/gtest.h>

#include "transfer/transfer_progress.h"

namespace verdax {
namespace {

// Take tells by its result whether it knew the line, and a refused line must leave the file list
// alone: after the three refusals there are still two files.
TEST(TransferProgressTest, EachFileWithItsBytesRateAndTime) {
  TransferProgress progress;
  EXPECT_TRUE(progress.Take("Sending GAME.ZIP", 1000));
  EXPECT_TRUE(progress.Take("Sending GAME.ZIP: 512 of 900 bytes, 9000 cps", 1100));
  EXPECT_TRUE(progress.Take("Sent GAME.ZIP: 900 bytes, 8800 cps", 1400));
  // No plain Sending line came first, so a progress line alone must open the entry. The name
  // itself holds ": "; a cut at the first one would leave "my file".
  EXPECT_TRUE(progress.Take("Sending my file: v2.ZIP: 10 of 20 bytes, 5 cps", 1500));
  EXPECT_FALSE(progress.Take("verdax-sz: a local logon: 1 of 1 files copied to /x", 1600));
  EXPECT_FALSE(progress.Take("Sending GAME.ZIP: now", 1600));
  EXPECT_FALSE(progress.Take("DSZ 1.2 on COM1", 1600));
  ASSERT_EQ(progress.Files().size(), 2u);

  // Asked with a DOS path in lower case, Find must still reach GAME.ZIP.
  const FileProgress* game = progress.Find("C:\\FILES\\game.zip");
  ASSERT_NE(game, nullptr);
  EXPECT_TRUE(game->finished);
  EXPECT_EQ(game->bytes, 900);
  EXPECT_EQ(game->size, 900);
  EXPECT_EQ(game->cps, 8800);
  // 1400 less 1000: the time runs from the plain Sending line, not from the first byte count at
  // 1100.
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

namespace verdax {
namespace {

// The verdict lines: each file's own, the program's seconds where it gives
// them; names and reasons may hold ": ".
TEST(TransferProgressTest, VerdictLinesGiveEachFilesOutcome) {
  TransferProgress progress;
  EXPECT_FALSE(progress.HasVerdicts());
  EXPECT_TRUE(progress.Take("Sending A.ZIP", 0));
  EXPECT_TRUE(progress.Take("Sent A.ZIP: 900 bytes, 2250 cps, 0.4 s", 500));
  EXPECT_TRUE(progress.Take("Sent B.ZIP: 10 bytes, 5 cps", 600));
  EXPECT_TRUE(progress.Take("Not sent my: C.ZIP: 0 of 20 bytes, skipped by the receiver", 700));
  EXPECT_TRUE(progress.Take("Missing D.ZIP: missing: No such file or directory", 800));
  // These two begin like verdicts but lack a byte count or a name; the count of four files below
  // shows that they add no entry.
  EXPECT_FALSE(progress.Take("Not sent E.ZIP: soon", 900));
  EXPECT_FALSE(progress.Take("Missing : nothing", 900));
  EXPECT_TRUE(progress.HasVerdicts());
  ASSERT_EQ(progress.Files().size(), 4u);

  struct Want {
    const char* name;
    FileOutcome outcome;
    int64_t bytes, programMs;
    const char* reason;
  };
  const Want wants[] = {
      {"A.ZIP", FileOutcome::kSent, 900, 400, ""},
      {"B.ZIP", FileOutcome::kSent, 10, -1, ""},
      {"my: C.ZIP", FileOutcome::kNotSent, 0, -1, "skipped by the receiver"},
      {"D.ZIP", FileOutcome::kMissing, 0, -1, "missing: No such file or directory"},
  };
  for (const Want& want : wants) {
    const FileProgress* file = progress.Find(want.name);
    ASSERT_NE(file, nullptr) << want.name;
    EXPECT_EQ(file->outcome, want.outcome) << want.name;
    EXPECT_EQ(file->bytes, want.bytes) << want.name;
    EXPECT_EQ(file->programMs, want.programMs) << want.name;
    EXPECT_EQ(file->reason, want.reason) << want.name;
    // A file is finished once any verdict came, so only outcome tells a sent file from a skipped
    // or missing one.
    EXPECT_TRUE(file->finished) << want.name;
  }
  // The missing D.ZIP does not count as begun; B.ZIP and my: C.ZIP do, though no Sending line came
  // for them.
  EXPECT_EQ(progress.Begun(), 3);
  // 900 bytes over the program's 0.4 s make 2250; the door's own times, 0 to 500, would make 1800.
  EXPECT_EQ(TransferProgress::RateOnLine(*progress.Find("A.ZIP"), 900), 2250);
}

// On the line: the program's figure less what the door still holds, and
// never less than a figure seen before.
TEST(TransferProgressTest, BytesOnTheLineNeverAboveAndNeverBack) {
  TransferProgress progress;
  progress.Take("Sending A.ZIP", 0);
  // The third argument is what the door still holds: 5000 less 3000 leaves 2000 on the line.
  progress.Take("Sending A.ZIP: 5000 of 9000 bytes, 5000 cps", 1000, 3000);
  EXPECT_EQ(progress.Files().back().onLine, 2000);
  progress.Update(4000);  // more written meanwhile, not reported yet
  // 5000 less 4000 would be 1000, so the earlier 2000 stands.
  EXPECT_EQ(progress.Files().back().onLine, 2000);
  progress.Update(500);
  EXPECT_EQ(progress.Files().back().onLine, 4500);
  // More is held than reported, 6000 less 9000; the figure must stay at 4500, not turn negative.
  progress.Take("Sending A.ZIP: 6000 of 9000 bytes, 5000 cps", 2000, 9000);
  EXPECT_EQ(progress.Files().back().onLine, 4500);
  // 4500 bytes on the line over 2000 ms, not the 5000 cps the program claimed.
  EXPECT_EQ(TransferProgress::RateOnLine(progress.Files().back(), 2000), 2250);
  // The verdict settles the file at its full 9000, although 100 bytes are still held.
  progress.Take("Sent A.ZIP: 9000 bytes, 4000 cps, 2.5 s", 2500, 100);
  EXPECT_EQ(progress.Files().back().onLine, 9000);
}

}  // namespace
}  // namespace verdax
