// forced.dat: the record codec and the four steps of the forced-file feature.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "memory_host.h"
#include "session/forced_steps.h"
#include "test_support.h"

namespace verdax {
namespace {

using testing::FakeHost;

std::string Field(const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

// One record written out in the test, independent of the codec.
std::string Rec(const std::string& name, const std::string& list) {
  return Field(name, 30) + Field(list, 160);
}

class ForcedTest : public ::testing::Test {
 protected:
  ForcedTest() { Prepare(session, "ANN CALLER"); }

  // A caller at start-up: entries 3 and 17 forced, forced.dat in the home
  // directory named in DOS form.
  void Prepare(DoorSession& s, const std::string& name) {
    std::string home = fake.dir.path().string();
    for (char& c : home)
      if (c == '/') c = '\\';
    s.forcedFilePath = "C:" + home + "\\forced.dat";
    s.caller.fullName = name;
    s.config.sysopName = "SAM SYSOP";
    s.catalogue[3].markState = MARK_FORCED;
    s.catalogue[17].markState = MARK_FORCED;
    s.forced.forcedActive = true;
  }
  void StartUp(DoorSession& s) {
    ApplyForcedRecord(s);
    ExemptSysop(s);
  }
  std::string File() const { return fake.dir.Read("forced.dat"); }

  FakeHost fake;
  DoorSession session{fake.host};
};

TEST(ForcedRecordCodec, PadsCutsAndTrims) {
  EXPECT_EQ(EncodeForcedRecord({"ANN", "03-"}), Rec("ANN", "03-"));
  EXPECT_EQ(EncodeForcedRecord({std::string(35, 'n'), std::string(170, '1')}),
            std::string(30, 'n') + std::string(160, '1'));
  std::string stored = Rec("  ANN", "03-17-");
  stored[20] = '\0';
  stored[189] = '\0';
  const ForcedRecord record = DecodeForcedRecord(stored);
  EXPECT_EQ(record.callerName, "ANN");
  EXPECT_EQ(record.receivedList, "03-17-");
}

TEST_F(ForcedTest, ReturningCallerIsNotAskedAgainAndTheListGrows) {
  fake.dir.Write("forced.dat", Rec("BOB OTHER", "17-") + Rec("ANN CALLER", "03-"));
  StartUp(session);
  EXPECT_EQ(session.forced.forcedRecordNumber, 2);
  EXPECT_EQ(session.catalogue[3].markState, MARK_NONE);
  EXPECT_EQ(session.catalogue[17].markState, MARK_FORCED);

  NoteForcedSent(session);  // a good transfer
  EXPECT_EQ(session.forced.receivedList, "03-17-");
  EXPECT_EQ(session.catalogue[17].markState, MARK_SELECTED);

  WriteForcedRecord(session);
  EXPECT_EQ(File(), Rec("BOB OTHER", "17-") + Rec("ANN CALLER", "03-17-"));
}

TEST_F(ForcedTest, ListItemsThatAreNoEntryAreIgnored) {
  fake.dir.Write("forced.dat", Rec("ANN CALLER", "00-99-17-"));
  StartUp(session);
  EXPECT_EQ(session.catalogue[3].markState, MARK_FORCED);
  EXPECT_EQ(session.catalogue[17].markState, MARK_NONE);
}

TEST_F(ForcedTest, NewCallerGetsARecordAtTheEndOverAPartialOne) {
  fake.dir.Write("forced.dat", Rec("BOB OTHER", "17-") + "torn");
  StartUp(session);
  EXPECT_EQ(session.forced.forcedRecordNumber, 2);
  EXPECT_EQ(session.catalogue[3].markState, MARK_FORCED);
  session.catalogue[3].markState = MARK_NONE;  // the sysop override lifted them
  session.catalogue[17].markState = MARK_NONE;
  WriteForcedRecord(session);
  EXPECT_EQ(File(), Rec("BOB OTHER", "17-") + Rec("ANN CALLER", ""));
}

TEST_F(ForcedTest, NoFileMakesEveryCallerNew) {
  StartUp(session);
  EXPECT_EQ(session.forced.forcedRecordNumber, 1);
  WriteForcedRecord(session);
  EXPECT_EQ(File(), Rec("ANN CALLER", ""));
}

TEST_F(ForcedTest, TheSysopIsExemptAndGetsNoRecord) {
  session.caller.fullName = "SAM SYSOP";
  StartUp(session);
  EXPECT_FALSE(session.forced.forcedActive);
  EXPECT_EQ(session.catalogue[3].markState, MARK_NONE);
  EXPECT_EQ(session.catalogue[17].markState, MARK_NONE);
  WriteForcedRecord(session);
  EXPECT_FALSE(fake.dir.Exists("forced.dat"));
}

TEST_F(ForcedTest, CatalogueWithoutForcedEntriesNeverTouchesTheFile) {
  session.forced.forcedActive = false;
  session.catalogue[3].markState = MARK_SELECTED;
  StartUp(session);
  EXPECT_EQ(session.catalogue[3].markState, MARK_NONE);
  WriteForcedRecord(session);
  EXPECT_FALSE(fake.dir.Exists("forced.dat"));
}

TEST_F(ForcedTest, LongNameIsStoredCutAndFoundAgain) {
  const std::string longName = "MAXIMILIAN ALEXANDER LONGNAME-SMYTHE";  // 36 bytes
  session.caller.fullName = longName;
  StartUp(session);
  NoteForcedSent(session);
  WriteForcedRecord(session);
  EXPECT_EQ(File(), Rec(longName.substr(0, 30), "03-17-"));

  DoorSession next{fake.host};
  Prepare(next, longName);
  StartUp(next);
  EXPECT_EQ(next.forced.forcedRecordNumber, 1);
  EXPECT_EQ(next.catalogue[3].markState, MARK_NONE);
  EXPECT_EQ(next.catalogue[17].markState, MARK_NONE);
  WriteForcedRecord(next);
  EXPECT_EQ(File().size(), 190u);
}

// vxsetup forced clear while the caller is on-line: the quit writes the
// record as the file holds it then, plus what this call actually took.
TEST_F(ForcedTest, TheSysopsClearDuringTheCallIsNotUndone) {
  for (const bool tookOne : {false, true}) {
    fake.dir.Write("forced.dat", Rec("ANN CALLER", "03-") + Rec("BOB OTHER", "17-"));
    DoorSession call{fake.host};
    Prepare(call, "ANN CALLER");
    StartUp(call);
    fake.dir.Write("forced.dat", Rec("ANN CALLER", "") + Rec("BOB OTHER", "17-"));  // cleared
    if (tookOne) NoteForcedSent(call);  // entry 17
    WriteForcedRecord(call);
    EXPECT_EQ(File(), Rec("ANN CALLER", tookOne ? "17-" : "") + Rec("BOB OTHER", "17-"))
        << "took one: " << tookOne;
  }
}

// A new record that does not fit on the disk is taken back whole: the file
// stays a whole number of records, and the failure is reported.
TEST_F(ForcedTest, AFullDiskLeavesNoPartialRecord) {
  fake.dir.Write("forced.dat", Rec("BOB OTHER", "17-"));
  DiskFullFiles disk(*fake.files);
  Host host{fake.link, fake.console, fake.clock, disk, fake.runner, fake.environment};
  DoorSession call{host};
  Prepare(call, "ANN CALLER");
  StartUp(call);
  NoteForcedSent(call);
  disk.spaceLeft = 100;
  WriteForcedRecord(call);
  EXPECT_EQ(File(), Rec("BOB OTHER", "17-"));
  ASSERT_EQ(fake.console.standardError.size(), 1u);
  EXPECT_NE(fake.console.standardError[0].find("forced.dat: No space left on device"),
            std::string::npos)
      << fake.console.standardError[0];
  EXPECT_EQ(call.writeFailures.count, 1);
}

TEST_F(ForcedTest, TwoNodesWritingInTurnBothKeepTheirRecord) {
  fake.dir.Write("forced.dat", Rec("BOB OTHER", "17-"));
  DoorSession other{fake.host};
  Prepare(other, "CAL SECOND");
  StartUp(session);
  StartUp(other);  // both started with one record in the file
  EXPECT_EQ(other.forced.forcedRecordNumber, 2);
  NoteForcedSent(other);
  WriteForcedRecord(session);
  WriteForcedRecord(other);
  EXPECT_EQ(File(), Rec("BOB OTHER", "17-") + Rec("ANN CALLER", "") + Rec("CAL SECOND", "03-17-"));
  // Each caller's record is found again on the next write, not appended twice.
  WriteForcedRecord(session);
  EXPECT_EQ(File().size(), 3u * 190);
}

}  // namespace
}  // namespace verdax
