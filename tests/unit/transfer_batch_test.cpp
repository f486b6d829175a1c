// A batch's credit file by file: the program's Sent / Not sent / Missing
// lines decide each file, its exit status only when it says nothing per
// file; files not on the board are left out; a program that moves nothing
// is ended by the stall limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/forced.h"
#include "transfer/batch_result.h"
#include "transfer/download.h"
#include "transfer_fixture.h"

namespace verdax::testing {
namespace {

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

class BatchTest : public TransferTest {
 protected:
  BatchTest() {
    fake.dir.Write("GAME.ZIP", std::string(900, 'g'));
    fake.dir.Write("TOOLS.ZIP", std::string(300, 't'));
    fake.dir.Write("NEWS.TXT", std::string(50, 'n'));
    fake.dir.Write("bin/dsz", "#!/bin/sh\n");
    std::filesystem::permissions(fake.dir.path() / "bin/dsz", std::filesystem::perms::owner_all);
    fake.environment.values["PATH"] = Path("bin");
    fake.link.QueueInput("\r");  // the confirmation prompt
    fake.runner.onRun = [this](const ProgramRun& run) {
      listSeen = ReadHostFile(run.tail.substr(run.tail.rfind('@') + 1));
      return status;
    };
    // GAME.ZIP is forced; all three are marked.
    WriteCatalogue({{"GAME.ZIP", 'Y', 4}, {"TOOLS.ZIP", ' ', 7}, {"NEWS.TXT", ' ', 1}});
    session.catalogue[2].markState = MARK_SELECTED;
    session.catalogue[3].markState = MARK_SELECTED;
  }

  std::string Log() const { return fake.dir.Exists("verdax.log") ? fake.dir.Read("verdax.log") : ""; }
  bool Sent(const std::string& text) const { return fake.link.sent.find(text) != std::string::npos; }

  int16_t status = 0;
  std::string listSeen;
};

const std::string kSentGame = "Sent GAME.ZIP: 900 bytes, 2250 cps, 0.4 s";
const std::string kSentTools = "Sent TOOLS.ZIP: 300 bytes, 3000 cps, 0.1 s";
const std::string kSentNews = "Sent NEWS.TXT: 50 bytes, 500 cps, 0.1 s";

struct CreditCase {
  const char* name;
  std::vector<std::string> lines;
  int16_t status;
  std::set<int> arrived;    // entries credited
  const char* shown;        // on the caller's screen
  const char* notSentLine;  // row 22 of a mixed batch, or nullptr
};

const CreditCase kCreditCases[] = {
    {"AllSent", {kSentGame, kSentTools, kSentNews}, 0, {1, 2, 3}, "Good Transfer..... Complete.!", nullptr},
    // The lines stand over the code: verdax-sz's own code for a stale skip.
    {"AllSentWhateverTheCode", {kSentGame, kSentTools, kSentNews}, 75, {1, 2, 3},
     "Good Transfer..... Complete.!", nullptr},
    {"HangUpInTheSecond",
     {"Sending GAME.ZIP", kSentGame, "Sending TOOLS.ZIP", "Sending TOOLS.ZIP: 100 of 300 bytes, 900 cps",
      "Not sent TOOLS.ZIP: 100 of 300 bytes, the transfer ended before its end was answered"},
     257, {1}, "1 of 3 files arrived.", "Not sent: TOOLS.ZIP, NEWS.TXT"},
    {"ForcedFileSkipped",
     {"Sending GAME.ZIP", "Not sent GAME.ZIP: 0 of 900 bytes, skipped by the receiver", kSentTools,
      kSentNews},
     75, {2, 3}, "2 of 3 files arrived.", "Not sent: GAME.ZIP"},
    {"NoneSent", {"Not sent GAME.ZIP: 0 of 900 bytes, skipped by the receiver"}, 75, {},
     "BAD Transfer..... Incomplete.!", nullptr},
    // A program that reports no file: its exit status says, as ever.
    {"NoLinesGood", {"Sending GAME.ZIP: 512 of 900 bytes, 9000 cps"}, 0, {1, 2, 3},
     "Good Transfer..... Complete.!", nullptr},
    {"NoLinesBad", {}, 1, {}, "BAD Transfer..... Incomplete.!", nullptr},
};

class CreditTest : public BatchTest, public ::testing::WithParamInterface<CreditCase> {};

TEST_P(CreditTest, EachFileIsCreditedByItsOwnLine) {
  const CreditCase& c = GetParam();
  status = c.status;
  fake.runner.errorLines = c.lines;
  RunDownload(session);

  EXPECT_TRUE(Sent(c.shown)) << fake.link.sent;
  if (c.notSentLine != nullptr) {
    EXPECT_NE(fake.console.Row(21).find(c.shown), std::string::npos) << fake.console.ScreenText();
    EXPECT_NE(fake.console.Row(22).find(c.notSentLine), std::string::npos) << fake.console.ScreenText();
    EXPECT_FALSE(Sent("Good Transfer") || Sent("BAD Transfer"));
  }
  const int16_t before[] = {0, 4, 7, 1};
  const char* names[] = {"", "GAME.ZIP", "TOOLS.ZIP", "NEWS.TXT"};
  const std::string userlog = fake.dir.Exists("userlog.txt") ? fake.dir.Read("userlog.txt") : "";
  for (int n = 1; n <= 3; ++n) {
    const bool arrived = c.arrived.count(n) != 0;
    EXPECT_EQ(CountOnDisk(n), before[n] + (arrived ? 1 : 0)) << names[n];
    EXPECT_EQ(userlog.find(std::string("D/Led:") + names[n] + "  on:") != std::string::npos, arrived)
        << names[n];
    EXPECT_NE(Log().find(std::string("download ") + (arrived ? "good " : "bad ") + names[n]),
              std::string::npos)
        << Log();
  }
  // The forced file: taken (and on record at once) only when it arrived.
  const bool forcedTaken = c.arrived.count(1) != 0;
  EXPECT_EQ(session.catalogue[1].markState, forcedTaken ? MARK_SELECTED : MARK_FORCED);
  EXPECT_EQ(session.forced.receivedList.find("01-") != std::string::npos, forcedTaken);
  if (!c.arrived.empty()) {
    EXPECT_EQ(fake.dir.Read("forced.dat"),
              EncodeForcedRecord({"ANN CALLER", forcedTaken ? "01-" : ""}));
  }
  // Marks stay as they were, credited or not.
  EXPECT_EQ(session.catalogue[2].markState, MARK_SELECTED);
  EXPECT_EQ(session.catalogue[3].markState, MARK_SELECTED);
}

INSTANTIATE_TEST_SUITE_P(Batches, CreditTest, ::testing::ValuesIn(kCreditCases),
                         [](const ::testing::TestParamInfo<CreditCase>& info) {
                           return std::string(info.param.name);
                         });

// The log gives each file its own bytes, seconds and rate; the file cut by
// the hang-up the bytes that reached the caller's line and why it stopped.
TEST_F(BatchTest, LogHasEachFilesOwnFigures) {
  status = 257;
  fake.runner.errorLines = {"Sending GAME.ZIP", kSentGame, "Sending TOOLS.ZIP",
                            "Sending TOOLS.ZIP: 200 of 300 bytes, 900 cps",
                            "Not sent TOOLS.ZIP: 200 of 300 bytes, the transfer ended before its "
                            "end was answered"};
  fake.runner.heldAtLine = {0, 0, 0, 100, 80};
  fake.runner.heldAtEnd = 80;  // the caller went: that much never left the door
  RunDownload(session);
  const std::string log = Log();
  EXPECT_NE(log.find("download good GAME.ZIP bytes=900 seconds=0.4 cps=2250\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("download bad TOOLS.ZIP bytes=120 seconds=0.0 cps=0 (the transfer ended "
                     "before its end was answered) code=257\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("download bad NEWS.TXT bytes=0 "), std::string::npos) << log;
  EXPECT_NE(log.find("transfer part 1 of 3 arrived code=257: Not sent TOOLS.ZIP"), std::string::npos)
      << log;
}

// A file the catalogue names but the board lacks is named to the caller, on
// the local screen and in the log before anything runs, and left out of the
// list; the rest is still sent and credited.
TEST_F(BatchTest, MissingFileIsNamedLeftOutAndTheRestSent) {
  std::filesystem::remove(fake.dir.path() / "TOOLS.ZIP");
  fake.runner.errorLines = {kSentGame, kSentNews};
  RunDownload(session);
  EXPECT_EQ(listSeen, Path("GAME.ZIP") + "\r\n" + Path("NEWS.TXT") + "\r\n");
  EXPECT_TRUE(Sent("Not on the board, so not sent: TOOLS.ZIP"));
  EXPECT_NE(fake.console.ScreenText().find("2 of 3 files arrived."), std::string::npos);
  EXPECT_NE(fake.console.Row(22).find("Not sent: TOOLS.ZIP"), std::string::npos);
  const std::string log = Log();
  EXPECT_NE(log.find("download missing TOOLS.ZIP: not found as "), std::string::npos) << log;
  EXPECT_EQ(log.find("download bad TOOLS.ZIP"), std::string::npos) << log;
  EXPECT_EQ(CountOnDisk(1), 5);
  EXPECT_EQ(CountOnDisk(2), 7);
  EXPECT_EQ(CountOnDisk(3), 2);
  // A program that reports no file is judged by its status over what it was given.
  std::filesystem::remove(fake.dir.path() / "userlog.txt");
  fake.runner.errorLines.clear();
  fake.link.QueueInput("\r");
  RunDownload(session);
  EXPECT_NE(fake.dir.Read("userlog.txt").find("D/Led:NEWS.TXT"), std::string::npos);
  EXPECT_EQ(fake.dir.Read("userlog.txt").find("D/Led:TOOLS.ZIP"), std::string::npos);
}

// Row 25 and the node's status give what is on the caller's line: the
// program's figure less what the door still holds for the caller.
TEST_F(BatchTest, ProgressCountsWhatReachedTheCallersLine) {
  session.nodeView.started = true;
  session.nodeView.node = "1";
  fake.runner.errorLines = {"Sending GAME.ZIP", "Sending GAME.ZIP: 512 of 900 bytes, 9000 cps"};
  fake.runner.heldAtLine = {0, 300};
  fake.runner.beforeLine = [this](size_t) { fake.clock.Advance(300); };
  std::string row, doing;
  fake.runner.onRun = [&](const ProgramRun&) -> int16_t {
    row = fake.console.Row(25);
    doing = session.nodeView.doing;
    return 1;
  };
  RunDownload(session);
  // The rate is the door's own: 212 bytes in the 0.3 s since the file began.
  EXPECT_EQ(row.substr(0, 39), "Sending GAME.ZIP: 212 of 900 bytes, 706");
  EXPECT_EQ(doing, "transfer: file 1 of 3, 212 of 900 bytes, 706 cps");
}

struct StallCase {
  const char* setting;  // nullptr: unset
  int64_t seconds;
};

// Nothing moved for the limit: the runner ends the program, the caller and
// the local screen are told, and the log says why.
TEST_F(BatchTest, StalledTransferIsEndedAndSaidSo) {
  const StallCase cases[] = {{nullptr, 60}, {"5", 5}, {"0", 60}, {"soon", 60}, {"-3", 60}};
  for (const StallCase& c : cases) {
    if (c.setting == nullptr) {
      fake.environment.values.erase("VERDAX_STALL_SECONDS");
    } else {
      fake.environment.values["VERDAX_STALL_SECONDS"] = c.setting;
    }
    fake.runner.stalls = true;
    fake.runner.onRun = [&](const ProgramRun&) -> int16_t {
      fake.clock.Advance(fake.runner.lastWatch.stallMs);
      return 256 + 15;
    };
    RunDownload(session);
    const std::string text =
        "Nothing moved for " + std::to_string(c.seconds) + " seconds: the transfer was stopped.";
    EXPECT_EQ(fake.runner.lastWatch.stallMs, c.seconds * 1000) << c.setting;
    EXPECT_TRUE(Sent(text)) << text;
    EXPECT_NE(fake.console.ScreenText().find(text), std::string::npos);
    EXPECT_TRUE(Sent("BAD Transfer..... Incomplete.!"));
    EXPECT_NE(Log().find("transfer stalled: nothing moved for " + std::to_string(c.seconds) + " s"),
              std::string::npos)
        << Log();
    fake.link.QueueInput("\r");
  }
}

TEST(NamesThatFitTest, CutWithACountOfTheRest) {
  const std::vector<std::string> names = {"ALPHA.ZIP", "BRAVO.ZIP", "CHARLIE.ZIP", "DELTA.ZIP"};
  EXPECT_EQ(NamesThatFit(names, "Not sent: ", 77), "Not sent: ALPHA.ZIP, BRAVO.ZIP, CHARLIE.ZIP, DELTA.ZIP");
  EXPECT_EQ(NamesThatFit(names, "Not sent: ", 41), "Not sent: ALPHA.ZIP, BRAVO.ZIP and 2 more");
  EXPECT_EQ(NamesThatFit(names, "Not sent: ", 40), "Not sent: ALPHA.ZIP and 3 more");
  EXPECT_EQ(NamesThatFit(names, "Not sent: ", 30), "Not sent: ALPHA.ZIP and 3 more");
  EXPECT_LE(NamesThatFit({std::string(90, 'x')}, "Not sent: ", 77).size(), 77u);
}

}  // namespace
}  // namespace verdax::testing
