#include "session/drop_files.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session_fixture.h"
#include "terminal/program_end.h"
#include "terminal/timing.h"

namespace verdax::testing {
namespace {

using DropFilesTest = SessionTest;

// The port is the one character before the first colon, or the last character when there is no
// colon. COM10: therefore gives 0 and not 10, and whatever follows the colon, as in COM2:57600, is
// ignored.
TEST_F(DropFilesTest, GetPortTakesTheCharacterBeforeTheColon) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM1:", "1"}, {"COM1", "1"}, {"COM0:", "0"}, {"COM0", "0"},
      {"COM2:57600", "2"}, {"COM10:", "0"}, {"3", "3"},
  };
  for (const auto& [line, port] : cases) EXPECT_EQ(GETPORT(session, line), port) << line;
}

TEST_F(DropFilesTest, GetPortWithoutAPortEndsTheProgram) {
  // The error message names this path, so it is set although no file is read.
  session.doorSysPath = HostPath("DOOR.SYS");
  // Each of these leaves nothing before the colon, or nothing at all. The message quotes the line
  // as found, so the sysop can see which it was.
  for (const std::string line : {"", ":", ":COM1"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ExpectEnd([&] { (void)GETPORT(session, line); }, kExitNoPortInDropFile),
              "no port in DOOR.SYS");
    EXPECT_TRUE(OnScreen(" NO port specified in door.sys... error\n Line 1 of " +
                         HostPath("DOOR.SYS") + ": \"" + line + "\""));
  }
  // This end comes at once, with neither tune nor pause.
  EXPECT_TRUE(fake.console.tones.empty());
  EXPECT_EQ(fake.clock.totalWaitedMs, 0);
}

// Everything after the first blank is the last name, further blanks included: "John  Smith" keeps
// one in front of Smith.
TEST_F(DropFilesTest, NameSplitsAtTheFirstBlank) {
  struct Case {
    const char* full;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"John Smith", "John", "Smith"},
      {"Mary Ann Jones", "Mary", "Ann Jones"},
      {"Sysop", "Sysop", ""},
      {"John  Smith", "John", " Smith"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    CallerRecord caller;
    caller.fullName = c.full;
    // A name without a blank must clear the last name, not leave the old one standing.
    caller.lastName = "stale";
    SplitCallerName(caller);
    EXPECT_EQ(caller.firstName, c.first) << c.full;
    EXPECT_EQ(caller.lastName, c.last) << c.full;
  }
}

TEST_F(DropFilesTest, DoorSysFieldsAreTrimmed) {
  for (const char* end : {"\r\n", "\n"}) {
    SCOPED_TRACE(end[0] == '\r' ? "crlf" : "lf");
    DoorSession fresh{fake.host};
    // The length 14 takes in the NUL after the trailing blank: two blanks, ten letters and a space
    // of the name, one blank, one NUL. Blanks and NULs at the ends must both go.
    fake.dir.Write("DOOR.SYS", NumberedLines({{1, "COM2:"}, {10, std::string("  John Smith \0", 14)},
                                              {11, " Springfield, IL"}, {15, " 110 "},
                                              {17, "03/01/95"}, {20, "GR"}},
                                             52, end));
    ReadDoorSys(fresh, HostPath("DOOR.SYS"));
    EXPECT_EQ(fresh.dropFiles.doorSysLines[1], "COM2:");
    EXPECT_EQ(fresh.caller.fullName, "John Smith");
    EXPECT_EQ(fresh.caller.location, "Springfield, IL");
    EXPECT_EQ(fresh.caller.securityLevel, 110);
    EXPECT_EQ(fresh.caller.lastOnDate, "03/01/95");
    EXPECT_EQ(fresh.caller.graphicsMode, "GR");
  }
}

TEST_F(DropFilesTest, ShortDoorSysLeavesLaterFieldsEmpty) {
  // Ten lines end with the caller's name, so level, last date and graphics mode have no line
  // behind them. They read as 0 and empty, and the door goes on.
  fake.dir.Write("drop/door.sys", NumberedLines({{1, "COM1:"}, {10, "John Smith"}}, 10));
  ReadDoorSys(session, HostPath("drop") + "\\DOOR.SYS");  // found case-blind
  EXPECT_EQ(session.caller.fullName, "John Smith");
  EXPECT_EQ(session.caller.securityLevel, 0);
  EXPECT_EQ(session.caller.lastOnDate, "");
  EXPECT_EQ(session.caller.graphicsMode, "");
}

// A board for native socket doors writes only DOOR32.SYS: its lines become the
// DOOR.SYS fields the door reads, and its handle the link behind COM1 where
// the sysop set none.
TEST_F(DropFilesTest, Door32SysStandsInForAMissingDoorSys) {
  // One DOOR32.SYS with the handles the door is said to have inherited, and what must come of
  // them. link is the value of VERDAX_COM1 after the read, or nullopt where it must stay unset.
  struct Case {
    const char* name;
    std::map<int, std::string> lines;
    std::map<int, HandleKind> handles;  // what the door inherited
    const char* explicitLink;           // VERDAX_COM1 as the sysop set it, nullptr = unset
    std::string port, fullName, graphicsMode;
    std::optional<std::string> link;
    const char* note = nullptr;  // on the local screen
  };
  const std::map<int, std::string> telnet = {{1, "2"}, {2, "7"}, {3, "38400"}, {4, "Night Owl"},
                                             {5, "12"}, {6, " Pat Caller "}, {7, "patc"},
                                             {8, "110"}, {9, "45"}, {10, "1"}, {11, "3"}};
  const std::map<int, HandleKind> socket7 = {{7, HandleKind::kConnectedSocket}};
  // Copies the telnet lines and replaces the ones given, so a row shows just what sets its call
  // apart.
  auto with = [&](std::map<int, std::string> changes) {
    std::map<int, std::string> lines = telnet;
    for (auto& [n, text] : changes) lines[n] = text;
    return lines;
  };
  const char* connect = "connect:127.0.0.1:4000";
  const Case cases[] = {
      {"telnet socket", telnet, socket7, nullptr, "COM1:", "Pat Caller", "GR", "telnet:fd:7"},
      {"serial handle", with({{1, "1"}, {2, "5"}}), {{5, HandleKind::kTerminal}}, nullptr, "COM1:",
       "Pat Caller", "GR", "fd:5"},
      {"local logon", with({{1, "0"}, {2, "0"}}), {}, nullptr, "COM0:", "Pat Caller", "GR",
       std::nullopt},
      {"local logon on the sysop's terminal", with({{1, "0"}, {2, "0"}}),
       {{0, HandleKind::kTerminal}}, nullptr, "COM0:", "Pat Caller", "GR", std::nullopt},
      {"said local, yet the caller's socket (WWIV)", with({{1, "0"}}), socket7, nullptr, "COM1:",
       "Pat Caller", "GR", "telnet:fd:7",
       " DOOR32.SYS says local, but line 2 is a caller's socket: served as telnet:fd:7"},
      {"the sysop's link wins", telnet, socket7, connect, "COM1:", "Pat Caller", "GR", connect},
      {"the sysop's link with no handle (ENiGMA)", with({{2, "-1"}}), {}, connect, "COM1:",
       "Pat Caller", "GR", connect},
      {"the sysop's link with an unknown comm type", with({{1, "9"}}), {}, connect, "COM1:",
       "Pat Caller", "GR", connect},
      {"ascii", with({{10, "0"}}), socket7, nullptr, "COM1:", "Pat Caller", "NG", "telnet:fd:7"},
      {"avatar", with({{10, "2"}}), socket7, nullptr, "COM1:", "Pat Caller", "GR", "telnet:fd:7"},
      {"rip", with({{10, "3"}}), socket7, nullptr, "COM1:", "Pat Caller", "RIP", "telnet:fd:7"},
      {"max graphics", with({{10, "4"}}), socket7, nullptr, "COM1:", "Pat Caller", "GR",
       "telnet:fd:7"},
      {"unknown emulation", with({{10, "9"}}), socket7, nullptr, "COM1:", "Pat Caller", "",
       "telnet:fd:7"},
      {"no real name: the alias", with({{6, ""}}), socket7, nullptr, "COM1:", "patc", "GR",
       "telnet:fd:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    // Set before the read, because ReadDoorSys keeps a setting that it finds there.
    if (c.explicitLink != nullptr) host.environment.values["VERDAX_COM1"] = c.explicitLink;
    host.link.handles = c.handles;
    DoorSession call{host.host};
    host.dir.Write("drop/door32.sys", NumberedLines(c.lines, 11, "\n"));  // found case-blind
    ReadDoorSys(call, (host.dir.path() / "drop").string() + "\\DOOR.SYS");
    // The fourth character of the expected port, the 1 of COM1:, is what GETPORT must return. A 0
    // marks the local logon.
    EXPECT_EQ(GETPORT(call, call.dropFiles.doorSysLines[1]), c.port.substr(3, 1));
    EXPECT_EQ(call.caller.fullName, c.fullName);
    EXPECT_EQ(call.caller.securityLevel, 110);
    EXPECT_EQ(call.caller.graphicsMode, c.graphicsMode);
    EXPECT_EQ(host.environment.Get("VERDAX_COM1"), c.link);
    // The minutes land in slot 19, where DropFileSecondsLeft looks for minutes when slot 18 gives
    // no seconds.
    EXPECT_EQ(call.dropFiles.doorSysLines[19], "45");
    const std::string screen = host.console.ScreenText();
    if (c.note != nullptr) {
      EXPECT_NE(screen.find(std::string(c.note) + "\n"), std::string::npos) << screen;
      // The screen is drawn over soon: verdax.log keeps it, with the caller.
      EXPECT_NE(host.dir.Read("verdax.log").find(
                    "\"Pat Caller\" link telnet:fd:7 from DOOR32.SYS, which says local\n"),
                std::string::npos)
          << host.dir.Read("verdax.log");
    } else {
      EXPECT_EQ(screen.find("DOOR32.SYS"), std::string::npos) << screen;
    }
  }
}

// A DOOR32.SYS alone that names no line the door can serve: one line says
// what it holds and what to set, and the door ends at once, falling back to
// no other line (not the standard input a text read as 0 would give).
TEST_F(DropFilesTest, Door32SysThatCannotServeEndsTheDoorAtOnce) {
  // A comm type and a handle that cannot be served, what the fake link says of the handles, and
  // the one line the sysop must get.
  struct Case {
    std::string commType, handle;
    std::map<int, HandleKind> handles;
    std::string message;
  };
  // The common end of most messages. A negative handle gets a longer hint with a connect: address,
  // since there is no handle that could be used.
  const std::string set = ": set VERDAX_COM1";
  const Case cases[] = {
      {"2", "-1", {}, " DOOR32.SYS line 2 is -1, no handle: set VERDAX_COM1=connect:127.0.0.1:PORT"},
      {"1", "-5", {}, " DOOR32.SYS line 2 is -5, no handle: set VERDAX_COM1=connect:127.0.0.1:PORT"},
      {"2", "abc", {{0, HandleKind::kConnectedSocket}}, " DOOR32.SYS line 2 is \"abc\", not a handle" + set},
      {"2", "", {{0, HandleKind::kConnectedSocket}}, " DOOR32.SYS line 2 is \"\", not a handle" + set},
      {"2", "7x", {{7, HandleKind::kConnectedSocket}}, " DOOR32.SYS line 2 is \"7x\", not a handle" + set},
      {"2", "socket number nine", {}, " DOOR32.SYS line 2 is \"socket n...\", not a handle" + set},
      {"2", "9", {}, " DOOR32.SYS line 2 is 9, a handle the door did not get" + set},
      {"2", "4", {{4, HandleKind::kFile}}, " DOOR32.SYS line 2 is 4, a file, not the caller's line" + set},
      {"1", "4", {{4, HandleKind::kFile}}, " DOOR32.SYS line 2 is 4, a file, not the caller's line" + set},
      {"2", "6", {{6, HandleKind::kUnconnectedSocket}}, " DOOR32.SYS line 2 is 6, a socket with no caller" + set},
      {"2", "5", {{5, HandleKind::kOther}}, " DOOR32.SYS line 2 is 5, not a socket or terminal" + set},
      {"9", "7", {{7, HandleKind::kConnectedSocket}}, " DOOR32.SYS line 1 is 9, not comm type 0, 1 or 2" + set},
      {"-1", "7", {{7, HandleKind::kConnectedSocket}}, " DOOR32.SYS line 1 is -1, not comm type 0, 1 or 2" + set},
      {"telnet", "7", {{7, HandleKind::kConnectedSocket}}, " DOOR32.SYS line 1 is \"telnet\", not comm type 0, 1 or 2" + set},
      {"", "7", {{7, HandleKind::kConnectedSocket}}, " DOOR32.SYS line 1 is \"\", not comm type 0, 1 or 2" + set},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commType + " / " + c.handle);
    FakeHost host;
    host.link.handles = c.handles;
    DoorSession call{host.host};
    host.dir.Write("drop/DOOR32.SYS",
                   NumberedLines({{1, c.commType}, {2, c.handle}, {6, "Pat Caller"}}, 11));
    try {
      ReadDoorSys(call, (host.dir.path() / "drop").string() + "\\DOOR.SYS");
      // Reached only if ReadDoorSys returns, which would mean the door carried on without a line
      // to the caller.
      ADD_FAILURE() << "the door went on";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exitCode, kExitDoor32Unusable);
    }
    const std::string screen = host.console.ScreenText();
    EXPECT_NE(screen.find(c.message + "\n"), std::string::npos) << screen;
    // The same sentence must also be the whole end report, not just one line somewhere on the
    // screen.
    EXPECT_EQ(host.console.endReport, std::vector<std::string>{c.message});
    // No half-made link may be left behind in the setting.
    EXPECT_EQ(host.environment.Get("VERDAX_COM1"), std::nullopt);
    // Unlike a missing DOOR.SYS, this end has no pause and no tune.
    EXPECT_EQ(host.clock.totalWaitedMs, 0);
    EXPECT_TRUE(host.console.tones.empty());
  }
}

// WWIV and Magicka write DOOR32.SYS beside DOOR.SYS. DOOR.SYS gives the
// caller; where its COM port has no setting, DOOR32.SYS's handle is the link.
TEST_F(DropFilesTest, Door32SysBesideDoorSysGivesTheLinkOfAnUnsetPort) {
  // Both files of one node and the state after the read. setting is the variable that belongs to
  // the port in DOOR.SYS, and link the value it must have at the end.
  struct Case {
    const char* name;
    std::string doorSys, door32Sys;  // file names as the board writes them
    const char* end;                 // DOOR.SYS line end
    std::string port, commType, handle;
    std::map<int, HandleKind> handles;
    const char* explicitLink;
    const char* setting;
    std::optional<std::string> link;
    const char* note;           // on the local screen
    // Empty by default, so that only the rows with an unusable handle need to give it.
    std::string door32Problem = {};  // for the message of the unset port
  };
  const std::map<int, HandleKind> socket5 = {{5, HandleKind::kConnectedSocket}};
  // The setting follows the port number: COM2: fills VERDAX_COM2, not VERDAX_COM1. A value set by
  // the sysop is kept, telnet:fd:9 over the board's fd:5. With DOOR.SYS present an unusable handle
  // does not end the door: the port stays unset and the reason is stored. The local logon, COM0
  // with a terminal on handle 0, gets neither a link nor a stored problem.
  const Case cases[] = {
      {"WWIV", "door.sys", "door32.sys", "\n", "COM1", "0", "5", socket5, nullptr, "VERDAX_COM1",
       "telnet:fd:5", " DOOR32.SYS says local, but line 2 is a caller's socket: served as telnet:fd:5"},
      {"WWIV local logon", "door.sys", "door32.sys", "\n", "COM0", "0", "0",
       {{0, HandleKind::kTerminal}}, nullptr, "VERDAX_COM1", std::nullopt, nullptr},
      {"Magicka", "door.sys", "door32.sys", "\r\n", "COM1:", "2", "5", socket5, nullptr,
       "VERDAX_COM1", "telnet:fd:5", nullptr},
      {"Magicka with the sysop's link", "door.sys", "door32.sys", "\r\n", "COM1:", "2", "5",
       socket5, "telnet:fd:9", "VERDAX_COM1", "telnet:fd:9", nullptr},
      {"COM2", "DOOR.SYS", "DOOR32.SYS", "\r\n", "COM2:", "2", "5", socket5, nullptr,
       "VERDAX_COM2", "telnet:fd:5", nullptr},
      {"no usable handle: the port stays unset", "DOOR.SYS", "DOOR32.SYS", "\r\n", "COM1:", "2",
       "-1", {}, nullptr, "VERDAX_COM1", std::nullopt, nullptr, " DOOR32.SYS line 2 is -1, no handle"},
      {"a handle that is a file", "DOOR.SYS", "DOOR32.SYS", "\r\n", "COM1:", "2", "0",
       {{0, HandleKind::kFile}}, nullptr, "VERDAX_COM1", std::nullopt, nullptr,
       " DOOR32.SYS line 2 is 0, a file, not the caller's line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    if (c.explicitLink != nullptr) host.environment.values[c.setting] = c.explicitLink;
    host.link.handles = c.handles;
    DoorSession call{host.host};
    // The files disagree on purpose, John Smith at level 100 against Pat Caller at 20, so a field
    // taken from the wrong one shows.
    host.dir.Write("node1/" + c.doorSys,
                   NumberedLines({{1, c.port}, {10, "John Smith"}, {15, "100"}, {20, "GR"}}, 52, c.end));
    host.dir.Write("node1/" + c.door32Sys,
                   NumberedLines({{1, c.commType}, {2, c.handle}, {6, "Pat Caller"}, {8, "20"}}, 11,
                                 c.end));
    ReadDoorSys(call, (host.dir.path() / "node1").string() + "\\DOOR.SYS");
    EXPECT_EQ(call.caller.fullName, "John Smith");
    EXPECT_EQ(call.caller.securityLevel, 100);
    EXPECT_EQ(call.dropFiles.doorSysLines[1], c.port);
    EXPECT_EQ(host.environment.Get(c.setting), c.link);
    // The stored reason leaves out the advice to set VERDAX_COM1 that ends the message when
    // DOOR32.SYS stands alone.
    EXPECT_EQ(call.door32Problem, c.door32Problem);
    const std::string screen = host.console.ScreenText();
    if (c.note != nullptr) {
      EXPECT_NE(screen.find(std::string(c.note) + "\n"), std::string::npos) << screen;
    } else {
      EXPECT_EQ(screen.find("DOOR32.SYS"), std::string::npos) << screen;
    }
  }
}

TEST_F(DropFilesTest, MissingDoorSysEndsAfterTuneMessageAndPause) {
  fake.dir.Write("drop/USERINFO.DAT", "");  // the directory is there, the file not
  EXPECT_EQ(ExpectEnd([&] { ReadDoorSys(session, HostPath("drop") + "\\DOOR.SYS"); },
                      kExitNoDropFile),
            "no DOOR.SYS");
  // Offset 2 is column 3, a blank, so the text proper starts in column 4, the cell whose colour is
  // checked below.
  EXPECT_EQ(fake.console.Row(23).substr(2, 26), " Can't find Door.sys file!");
  const std::string where = " Looked in " + HostPath("drop/") + " for DOOR.SYS and DOOR32.SYS";
  EXPECT_EQ(fake.console.Row(24).substr(0, where.size()), where);
  EXPECT_EQ(fake.console.Screen().Cell(23, 4).attribute, 12);
  EXPECT_FALSE(fake.console.tones.empty());
  // The pause gives the sysop at least a second to read the message.
  EXPECT_GE(fake.clock.totalWaitedMs, 1000);
}

// Reported on Wildcat boards, whose file it is; on any other board its
// absence is the rule and passes without a word, tune or pause.
TEST_F(DropFilesTest, MissingUserInfoIsReportedOnlyOnWildcatAndStartUpGoesOn) {
  // The board type in lower case still counts as Wildcat; another name or none does not.
  for (const char* board : {"wildcat", "OTHER", ""}) {
    SCOPED_TRACE(board);
    FakeHost host;
    DoorSession call{host.host};
    call.config.bbsType = board;
    // An old value that must be cleared even when there is no file to read a new one from.
    call.caller.connectionText = "stale";
    ReadUserInfo(call, (host.dir.path() / "USERINFO.DAT").string());
    const bool wildcat = std::string(board) == "wildcat";
    // Compared with the flag so that one line checks both sides: the message is there on Wildcat
    // and absent elsewhere. The tune and the pause are checked the same way.
    EXPECT_EQ(host.console.Row(24).substr(2, 30) == " Can't find UserInfo.Dat file!", wildcat);
    EXPECT_EQ(host.console.tones.empty(), !wildcat);
    EXPECT_EQ(host.clock.totalWaitedMs >= 1000, wildcat);
    // A count of 0 records that nothing was read, so there is nothing to write back later.
    EXPECT_EQ(call.dropFiles.userInfoLineCount, 0);
    EXPECT_EQ(call.caller.connectionText, "");
  }
}

// A Wildcat call on the virtual clock: USERINFO.DAT read at the start, the
// clock moved on, the minutes written back.
class WriteBackTest : public SessionTest {
 protected:
  // The clock is set before the start time is taken from it, as the minutes are the difference
  // between that and the time of writing back. A null userInfo means that the board wrote no file.
  void StartCall(int hour, int minute, int second, const std::string* userInfo) {
    fake.clock.SetTimeOfDay(hour, minute, second);
    session.sessionStartSeconds = SecondsSinceMidnight(fake.clock);
    session.userInfoPath = HostPath("USERINFO.DAT");
    if (userInfo) fake.dir.Write("USERINFO.DAT", *userInfo);
    ReadUserInfo(session, session.userInfoPath);
  }
};

TEST_F(WriteBackTest, SessionMinutesAreAddedWithTheExtraTwo) {
  struct Case {
    int startHour, startMinute, startSecond;
    int elapsedSeconds;
    const char* expected;
  };
  const Case cases[] = {
      {12, 0, 0, 90, "14"},    // 1.5 rounds to 2
      {12, 0, 0, 30, "12"},    // 0.5 rounds to 0
      {12, 0, 0, 150, "14"},   // 2.5 rounds to 2
      {12, 0, 0, 280, "17"},   // 4 min 40 s
      {23, 58, 0, 240, "16"},  // across midnight
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsedSeconds);
    FakeHost host;
    DoorSession call{host.host};
    host.clock.SetTimeOfDay(c.startHour, c.startMinute, c.startSecond);
    call.sessionStartSeconds = SecondsSinceMidnight(host.clock);
    call.userInfoPath = (host.dir.path() / "USERINFO.DAT").string();
    // The blanks around COM1 are there to be trimmed: the file written back has the bare text.
    host.dir.Write("USERINFO.DAT",
                   NumberedLines({{1, "John Smith"}, {2, " COM1 "}, {8, "10"}, {12, "Normal"}}, 14, "\n"));
    ReadUserInfo(call, call.userInfoPath);
    host.clock.Advance(c.elapsedSeconds * 1000);
    WriteBackUserInfo(call);
    EXPECT_EQ(call.caller.minutesUsed, c.expected);
    EXPECT_EQ(host.dir.Read("USERINFO.DAT"),
              NumberedLines({{1, "John Smith"}, {2, "COM1"}, {8, c.expected}, {12, "Normal"}}, 14));
    // The new total is shown on the local screen too.
    EXPECT_NE(host.console.ScreenText().find(std::string(c.expected) + "\n"), std::string::npos);
  }
}

TEST_F(WriteBackTest, MissingUserInfoGivesSessionMinutesAndWritesNothing) {
  StartCall(12, 0, 0, nullptr);
  // 180 s are 3 minutes; with nothing to add them to, the total is 0 + 3 + 2 = 5.
  fake.clock.Advance(180 * 1000);
  WriteBackUserInfo(session);
  EXPECT_EQ(session.caller.minutesUsed, "5");
  // Writing back must not create a file that the board never wrote.
  EXPECT_FALSE(fake.dir.Exists("USERINFO.DAT"));
}

TEST_F(WriteBackTest, LinesPastTwentySurvive) {
  std::map<int, std::string> lines;
  // Four lines more than the session holds, each with its own text, so a lost or moved line shows.
  for (int n = 1; n <= 24; ++n) lines[n] = "line " + std::to_string(n);
  lines[8] = "7";
  const std::string original = NumberedLines(lines, 24);
  StartCall(9, 0, 0, &original);
  EXPECT_EQ(session.dropFiles.userInfoLineCount, 20);
  WriteBackUserInfo(session);
  // The clock has not moved, so just the extra two are added: 7 + 0 + 2 = 9. The other lines must
  // come back unchanged.
  lines[8] = "9";
  EXPECT_EQ(fake.dir.Read("USERINFO.DAT"), NumberedLines(lines, 24));
}

}  // namespace
}  // namespace verdax::testing
