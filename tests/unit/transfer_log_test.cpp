// userlog.txt entries and the Wildcat activity log after a good transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memory_host.h"
#include "call/write_failures.h"
#include "transfer/download_log.h"
#include "transfer_fixture.h"

namespace verdax {
namespace {

using testing::TransferTest;

struct ActivityCase {
  const char* name;
  const char* multiNode;
  const char* nodeId;
  const char* logName;
};

// The case's name, so test listings show it instead of the object's bytes.
void PrintTo(const ActivityCase& c, std::ostream* os) { *os << c.name; }

const ActivityCase kActivityCases[] = {
    {"OneDigitNode", "Y", "1", "ACTIVITY.001"},
    {"TwoDigitNode", "Y", "12", "ACTIVITY.012"},
    {"ThreeDigitNode", "Y", "123", "ACTIVITY.123"},
    {"EmptyNode", "Y", "", "ACTIVITY.00"},
    {"SingleNodeIgnoresNodeId", "N", "12", "ACTIVITY.001"},
    {"LowerCaseYIsNotMultiNode", "y", "12", "ACTIVITY.001"},
};

class ActivityLogPathTest : public ::testing::TestWithParam<ActivityCase> {};

TEST_P(ActivityLogPathTest, NamesTheNodesLog) {
  DoorConfiguration config;
  config.activityLogDir = "C:\\WC30";
  config.multiNode = GetParam().multiNode;
  config.nodeId = GetParam().nodeId;
  EXPECT_EQ(ActivityLogPath(config), std::string("C:\\WC30\\") + GetParam().logName);
}

INSTANTIATE_TEST_SUITE_P(Names, ActivityLogPathTest, ::testing::ValuesIn(kActivityCases),
                         ::testing::PrintToStringParamName());

// The batch's catalogue names as the download hands them over.
const std::vector<std::string> kBatch = {"FILES\\GAME.ZIP", "TOOLS.ZIP", "GONE.ZIP"};

class LogDownloadsTest : public TransferTest {
 protected:
  LogDownloadsTest() {
    fake.dir.Write("FILES/GAME.ZIP", "g");
    fake.dir.Write("TOOLS.ZIP", "t");
    fake.dir.Write("wc/.keep", "");
    WriteCatalogue({{"GAME.ZIP"}, {"TOOLS.ZIP"}});
    session.config.activityLogDir = Path("wc");
    session.config.multiNode = "Y";
    session.config.nodeId = "7";
  }
  static std::string Entry(const std::string& name) {
    return "ANN CALLER\r\nD/Led:" + name + "  on:03-07-1995\r\n\r\n";
  }
  static std::string Activity(const std::string& name) {
    return "      * File [" + name + "] downloaded from Verdax+(tm)\r\n";
  }
};

TEST_F(LogDownloadsTest, BatchOfThreeAppendsNineUserLogLinesAndThreeActivityLines) {
  session.config.bbsType = "wildcat";
  fake.dir.Write("userlog.txt", "EARLIER\r\n");
  LogDownloads(session, kBatch);
  EXPECT_EQ(fake.dir.Read("userlog.txt"),
            "EARLIER\r\n" + Entry("GAME.ZIP") + Entry("TOOLS.ZIP") + Entry("NOT FONUD!"));
  EXPECT_EQ(fake.dir.Read("wc/ACTIVITY.007"),
            Activity("GAME.ZIP") + Activity("TOOLS.ZIP") + Activity("NOT FONUD!"));
  EXPECT_EQ(session.lastLookup.shownName, "NOT FONUD!");
}

TEST_F(LogDownloadsTest, OtherBoardsWriteOnlyTheUserLog) {
  session.config.bbsType = "PCBOARD";
  LogDownloads(session, kBatch);
  EXPECT_EQ(fake.dir.Read("userlog.txt"), Entry("GAME.ZIP") + Entry("TOOLS.ZIP") +
                                              Entry("NOT FONUD!"));
  EXPECT_FALSE(fake.dir.Exists("wc/ACTIVITY.007"));
}

TEST_F(LogDownloadsTest, EmptyBatchWritesNothing) {
  session.config.bbsType = "WILDCAT";
  LogDownloads(session, {});
  EXPECT_FALSE(fake.dir.Exists("userlog.txt"));
  EXPECT_FALSE(fake.dir.Exists("wc/ACTIVITY.007"));
}

// A board the door cannot write: the local lines go with the next redraw,
// so each failed write is also on standard error and in verdax-errors.log,
// each file named by its host path, also where the setting is a DOS one.
TEST_F(LogDownloadsTest, UnwritableLogsAreReportedLocallyAndLastingly) {
  session.config.bbsType = "WILDCAT";
  std::string dosDirectory = "C:" + Path("no/such/dir");
  std::replace(dosDirectory.begin(), dosDirectory.end(), '/', '\\');
  session.config.activityLogDir = dosDirectory;
  fake.dir.Write("userlog.txt/blocker", "");  // a directory where the log should be
  LogDownloads(session, kBatch);
  std::string screen = fake.console.ScreenText();
  EXPECT_NE(screen.find("Cannot append to " + Path("userlog.txt")), std::string::npos) << screen;
  EXPECT_NE(screen.find("Cannot append to " + Path("no/such/dir/ACTIVITY.007")),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find('\\'), std::string::npos) << screen;

  const std::vector<std::string>& lines = fake.console.standardError;
  ASSERT_EQ(lines.size(), 6u);  // three files, two logs each
  EXPECT_EQ(lines[0], "1995-03-07 12:00:00 verdax: cannot write " + Path("userlog.txt") +
                          ": Is a directory");
  EXPECT_NE(lines[1].find(Path("no/such/dir/ACTIVITY.007") + ": No such file or directory"),
            std::string::npos)
      << lines[1];
  std::string logged;
  for (const std::string& line : lines) logged += line + "\r\n";
  EXPECT_EQ(fake.dir.Read("verdax-errors.log"), logged);
  const std::string summary = WriteFailureSummary(session);
  EXPECT_NE(summary.find("6 write(s) failed"), std::string::npos) << summary;
  EXPECT_NE(summary.find(Path("userlog.txt") + ", "), std::string::npos) << summary;
  EXPECT_EQ(summary.find('\\'), std::string::npos) << summary;
  EXPECT_NE(summary.find("verdax-errors.log"), std::string::npos) << summary;
}

// A disk that fills during the batch: the entry that does not fit is taken
// back whole, so the next call's entry does not run on from a torn one.
TEST_F(LogDownloadsTest, AFullDiskLeavesNoPartialEntry) {
  session.config.bbsType = "WILDCAT";
  fake.dir.Write("userlog.txt", "EARLIER\r\n");
  DiskFullFiles disk(*fake.files);
  Host host{fake.link, fake.console, fake.clock, disk, fake.runner, fake.environment};
  DoorSession full{host};
  full.caller = session.caller;
  full.config = session.config;
  full.catalogue = session.catalogue;
  disk.spaceLeft = static_cast<int64_t>(Entry("GAME.ZIP").size() + 10);
  LogDownloads(full, kBatch);
  EXPECT_EQ(fake.dir.Read("userlog.txt"), "EARLIER\r\n" + Entry("GAME.ZIP"));
  EXPECT_EQ(fake.dir.Read("wc/ACTIVITY.007"), "");
  ASSERT_FALSE(fake.console.standardError.empty());
  EXPECT_NE(fake.console.standardError[0].find("No space left on device"), std::string::npos);

  disk.spaceLeft = 1 << 20;  // the sysop made room
  LogDownloads(full, kBatch);
  EXPECT_EQ(fake.dir.Read("userlog.txt"), "EARLIER\r\n" + Entry("GAME.ZIP") + Entry("GAME.ZIP") +
                                              Entry("TOOLS.ZIP") + Entry("NOT FONUD!"));
}

}  // namespace
}  // namespace verdax
