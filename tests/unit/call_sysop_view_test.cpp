// The sysop's view of a call: verdax.log's lines and the node's status file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "call/call_log.h"
#include "call/node_lock.h"
#include "call/node_status.h"
#include "call/write_failures.h"
#include "test_support.h"

namespace verdax::testing {
namespace {

TEST(CallLogLineTest, OneLineWithTimeNodeCallerAndEvent) {
  const LocalTime at{2026, 12, 6, 4, 3, 9, 0.5};
  EXPECT_EQ(CallLogLine(at, "2", "ANN CALLER", "download good GAME.ZIP bytes=900"),
            "2026-12-06T04:03:09 node 2 \"ANN CALLER\" download good GAME.ZIP bytes=900\n");
  // A caller's name or a file name cannot break the line or its fields.
  EXPECT_EQ(CallLogLine(at, "1", "EVE \"X\"\r\nFAKE", "refused A\nB"),
            "2026-12-06T04:03:09 node 1 \"EVE 'X'??FAKE\" refused A?B\n");
}

// What a sysop's terminal would obey, or that would reorder the line, shows
// as "?": C0 and C1 controls as characters and as raw bytes, bidirectional
// marks, overrides and isolates; a UTF-8 letter and a PC letter above 0x9F
// stay as they are.
TEST(CallLogLineTest, NothingInANameIsObeyed) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"ANN\u009b2J", "ANN?2J"},            {"ANN\u009d0;X\u0007", "ANN?0;X?"},
      {"NEL\u0085", "NEL?"},                {"A\x9b" "2J\x9d", "A?2J?"},
      {"\u202eNNA", "?NNA"},                {"A\u2066B\u2069\u200e\u200f\u061c", "A?B????"},
      {"M\u00dcLLER", "M\u00dcLLER"},     {"M\xe1LLER", "M\xe1LLER"},
  };
  const LocalTime at{2026, 12, 6, 4, 3, 9, 0};
  for (const auto& c : cases) {
    EXPECT_EQ(LogSafe(c.name), c.shown) << c.name;
    EXPECT_EQ(ParseCallLogLine(CallLogLine(at, "1", c.name, "end quit"))->caller, c.shown);
  }
}

// A name of a megabyte makes neither the log line nor the status file large.
TEST(CallLogLineTest, LongNamesAreCutToTheirBound) {
  const std::string huge(1 << 20, 'N');
  const std::string line = CallLogLine({2026, 1, 2, 3, 4, 5, 0}, "1", huge, "end " + huge);
  EXPECT_LT(line.size(), 600u);
  EXPECT_EQ(ParseCallLogLine(line)->caller, std::string(kLongestLoggedName, 'N'));
  // A cut never splits a character.
  std::string letters;
  for (int i = 0; i < 100; ++i) letters += "\u00dc";
  EXPECT_EQ(LogSafe(letters, 3), "\u00dc\u00dc\u00dc");
  NodeStatusRecord record;
  record.process = {1, 1};
  record.node = "1";
  record.caller = huge;
  record.doing = "page 1";
  EXPECT_EQ(EncodeNodeStatus(record).size(), kNodeStatusBytes);
}

TEST(CallLogLineTest, ReadsBackWhatItWrites) {
  const LocalTime at{2026, 1, 2, 3, 4, 5, 0};
  const auto entry = ParseCallLogLine(CallLogLine(at, "12", "ANN \"Q\" CALLER", "forced taken X"));
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->time, "2026-01-02T03:04:05");
  EXPECT_EQ(entry->node, "12");
  EXPECT_EQ(entry->caller, "ANN 'Q' CALLER");
  EXPECT_EQ(entry->event, "forced taken X");
  for (const char* other : {"", "garbage", "2026-01-02T03:04:05 node 1 no quotes",
                            "2026-01-02T03:04:05 nod 1 \"A\" x"}) {
    EXPECT_FALSE(ParseCallLogLine(other).has_value()) << other;
  }
}

TEST(CallLogLineTest, EveryEndHasItsEvent) {
  const struct {
    const char* reason;
    const char* event;
  } cases[] = {
      {"caller quit", "end quit"},         {"carrier lost", "end hang-up"},
      {"time limit reached", "end time-out"}, {"caller idle", "end idle"},
      {"no DOOR.SYS", "end no DOOR.SYS"},  {"caller without graphics", "end caller without graphics"},
  };
  for (const auto& c : cases) EXPECT_EQ(EndEvent(c.reason), c.event);
}

class SysopViewTest : public ::testing::Test {
 protected:
  SysopViewTest() {
    session.caller.fullName = "ANN CALLER";
    session.caller.securityLevel = 20;
    session.dropFiles.doorSysLines[4] = "3";
    session.terminal.callTime.endMs = 45 * 60 * 1000;
  }
  std::string Log() { return fake.dir.Exists("verdax.log") ? fake.dir.Read("verdax.log") : ""; }

  FakeHost fake;
  DoorSession session{fake.host};
};

TEST_F(SysopViewTest, EventsAreAppendedAsWholeLines) {
  LogCallEvent(session, "start terminal=ANSI charset=cp437");
  LogCallEvent(session, "end quit");
  const std::string log = Log();
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find(" node 3 \"ANN CALLER\" start terminal=ANSI charset=cp437\n"), std::string::npos);
  EXPECT_TRUE(log.ends_with(" node 3 \"ANN CALLER\" end quit\n")) << log;
}

TEST_F(SysopViewTest, AFailedWriteIsInTheLogToo) {
  ReportWriteFailure(session, "filebase.dat", "No space left on device");
  EXPECT_NE(Log().find("\"ANN CALLER\" write failed filebase.dat: No space left on device\n"),
            std::string::npos)
      << Log();
}

TEST_F(SysopViewTest, NodeNameIsTheNodeFilesElseDoorSysLine4) {
  EXPECT_EQ(NodeName(session), "3");
  session.config.nodeConfigName = "verdax12.cfg";
  EXPECT_EQ(NodeName(session), "12");
  session.config.nodeConfigName.clear();
  session.dropFiles.doorSysLines[4] = "../x";
  EXPECT_EQ(NodeName(session), "x");
  session.dropFiles.doorSysLines[4] = "";
  EXPECT_EQ(NodeName(session), "1");
}

// Nodes are told apart by their whole number.
TEST_F(SysopViewTest, LongNodeNumbersAreNodesOfTheirOwn) {
  session.dropFiles.doorSysLines[4] = "123456789";
  const std::string first = NodeLockFile(session);
  session.dropFiles.doorSysLines[4] = "123456780";
  EXPECT_NE(NodeLockFile(session), first);
  EXPECT_EQ(NodeLockFile(session), "verdax-node123456780.lock");
  EXPECT_EQ(TakeNodeLock(session), "");
  ASSERT_NE(session.nodeLock, nullptr);
  DoorSession other{fake.host};
  other.dropFiles.doorSysLines[4] = "123456789";
  EXPECT_EQ(TakeNodeLock(other), "");  // not busy: another node
  EXPECT_NE(other.nodeLock, nullptr);
}

// A link where the status or the screen goes is reported on the local
// screen, on standard error and in verdax.log, and not written through.
TEST_F(SysopViewTest, ALinkInPlaceOfANodeFileIsReportedAndNotFollowed) {
  testing::ScratchDir outside;
  outside.Write("precious", "keep me\n");
  const std::string target = (outside.path() / "precious").string();
  for (const char* name : {"verdax-node3.status", "verdax-node3.screen"}) {
    ASSERT_EQ(symlink(target.c_str(), (fake.dir.path() / name).c_str()), 0);
  }
  EXPECT_EQ(TakeNodeLock(session), "");
  StartNodeStatus(session);
  ShowNodeDoing(session, "page 2");
  fake.console.Present();
  EndNodeStatus(session);
  EXPECT_EQ(outside.Read("precious"), "keep me\n");
  const std::string status = (fake.dir.path() / "verdax-node3.status").string();
  EXPECT_NE(fake.console.ScreenText().find(" Can't use " + status + ": it is a symbolic link"), std::string::npos)
      << fake.console.ScreenText();
  ASSERT_EQ(fake.console.standardError.size(), 2u);
  EXPECT_EQ(fake.console.standardError[0].rfind("Can't use " + status, 0), 0u);
  EXPECT_NE(Log().find("node file " + status + ": it is a symbolic link"), std::string::npos)
      << Log();
}

// verdax.log is the door's own file: a link in its place is not appended through.
TEST_F(SysopViewTest, ALinkInPlaceOfTheLogIsNotFollowed) {
  testing::ScratchDir outside;
  outside.Write("precious", "keep me\n");
  ASSERT_EQ(symlink((outside.path() / "precious").c_str(), (fake.dir.path() / "verdax.log").c_str()),
            0);
  EXPECT_FALSE(AppendCallEvent(session, "end quit"));
  EXPECT_EQ(session.host.files.FailureReason(), "it is a symbolic link");
  EXPECT_EQ(outside.Read("precious"), "keep me\n");
}

// who's minutes left are the door's, whatever the wall clock did meanwhile.
TEST_F(SysopViewTest, MinutesLeftAreCountedOnTheDoorsClock) {
  NodeStatusRecord record;
  record.leftMs = 29 * 60'000;
  record.clockMs = 1'000'000;
  record.boot = "this boot";
  EXPECT_EQ(MinutesLeftAt(record, "this boot", 1'000'000), 29);
  EXPECT_EQ(MinutesLeftAt(record, "this boot", 1'000'000 + 60'000), 28);  // rounded up, as the door
  EXPECT_EQ(MinutesLeftAt(record, "this boot", 1'000'000 + 60'001), 28);
  EXPECT_EQ(MinutesLeftAt(record, "this boot", 1'000'000 + 30 * 60'000), 0);
  EXPECT_EQ(MinutesLeftAt(record, "another boot", 1'000'000), -1);  // its clock means nothing here
  record.leftMs = -1;
  EXPECT_EQ(MinutesLeftAt(record, "this boot", 1'000'000), -1);
  // What the door writes reads back.
  StartNodeStatus(session);
  const auto written = DecodeNodeStatus(fake.dir.Read("verdax-node3.status"));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->leftMs, 45 * 60'000 - fake.clock.MonotonicMs());
  EXPECT_EQ(written->clockMs, fake.clock.MonotonicMs());
  EXPECT_EQ(written->boot, HostBootId());
}

TEST_F(SysopViewTest, StatusFileFollowsTheCallAndGoesAtItsEnd) {
  ShowNodeDoing(session, "page 1");  // before the call is known: nothing
  EXPECT_FALSE(fake.dir.Exists("verdax-node3.status"));
  StartNodeStatus(session);
  auto record = DecodeNodeStatus(fake.dir.Read("verdax-node3.status"));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->node, "3");
  EXPECT_EQ(record->caller, "ANN CALLER");
  EXPECT_EQ(record->level, 20);
  EXPECT_EQ(record->doing, "opening");
  EXPECT_EQ(record->process.pid, OwnProcess().pid);
  EXPECT_GT(record->endsAt, 0);
  session.terminal.callTime.endMs = -1;  // no limit: no time to show
  EndNodeStatus(session);
  StartNodeStatus(session);
  record = DecodeNodeStatus(fake.dir.Read("verdax-node3.status"));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->endsAt, 0);

  ShowNodeDoing(session, "page 2");
  EXPECT_EQ(DecodeNodeStatus(fake.dir.Read("verdax-node3.status"))->doing, "page 2");
  // Progress is written at most four times a second; states always.
  ShowNodeDoing(session, TransferDoing(1, 2, 100, 900, 5000), true);
  EXPECT_EQ(DecodeNodeStatus(fake.dir.Read("verdax-node3.status"))->doing, "page 2");
  fake.clock.Advance(300);
  ShowNodeDoing(session, TransferDoing(1, 2, 400, 900, 5000), true);
  EXPECT_EQ(DecodeNodeStatus(fake.dir.Read("verdax-node3.status"))->doing,
            "transfer: file 1 of 2, 400 of 900 bytes, 5000 cps");
  ShowNodeDoing(session, "page 1");
  EXPECT_EQ(DecodeNodeStatus(fake.dir.Read("verdax-node3.status"))->doing, "page 1");

  EndNodeStatus(session);
  EXPECT_FALSE(fake.dir.Exists("verdax-node3.status"));
  ShowNodeDoing(session, "page 3");
  EXPECT_FALSE(fake.dir.Exists("verdax-node3.status"));
}

TEST(NodeStatusTest, RecordReadsBackAndOtherFilesAreRefused) {
  NodeStatusRecord record;
  record.process = {4242, 777};
  record.node = "2";
  record.caller = "EVE\nX";
  record.level = 30;
  record.since = "2026-12-26T04:30:12";
  record.endsAt = 1798000000;
  record.doing = "page 4";
  const auto back = DecodeNodeStatus(EncodeNodeStatus(record));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->process.pid, 4242);
  EXPECT_EQ(back->process.startTicks, 777);
  EXPECT_EQ(back->caller, "EVE?X");  // one line per field, whatever the name holds
  EXPECT_EQ(back->level, 30);
  EXPECT_EQ(back->since, record.since);
  EXPECT_EQ(back->endsAt, record.endsAt);
  EXPECT_EQ(back->doing, "page 4");
  // Read half-way through a rewrite in place: the old file's bytes after the new one's.
  std::string torn = EncodeNodeStatus(record);
  torn.replace(torn.find("page 4"), 6, "page 3");
  EXPECT_FALSE(DecodeNodeStatus(torn).has_value());
  for (const char* other : {"", "verdax-status 1\nnode 2\n", "verdax-status 1\npid x\nnode 2\n",
                            "something else\npid 1\nnode 1\n"}) {
    EXPECT_FALSE(DecodeNodeStatus(other).has_value()) << other;
  }
}

TEST(NodeStatusTest, TransferTextSaysWhatIsKnown) {
  EXPECT_EQ(TransferDoing(0, 3, 0, -1, 0), "transfer: 3 files");
  EXPECT_EQ(TransferDoing(2, 3, 512, 900, 9000), "transfer: file 2 of 3, 512 of 900 bytes, 9000 cps");
  EXPECT_EQ(TransferDoing(1, 1, 512, -1, 0), "transfer: file 1 of 1, 512 bytes");
}

}  // namespace
}  // namespace verdax::testing
