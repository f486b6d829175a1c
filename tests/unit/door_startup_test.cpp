#include "door/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "platform/host_factories.h"
#include "selection/selection_loop.h"
#include "session/configuration.h"
#include "session/drop_files.h"
#include "session/end_session.h"
#include "session_fixture.h"
#include "terminal/caller_charset.h"
#include "terminal/scrambler.h"
#include "terminal/timing.h"

namespace verdax::testing {
namespace {

namespace fs = std::filesystem;
using StartUpTest = SessionTest;

TEST_F(StartUpTest, HexDigitValue) {
  const std::pair<const char*, int> cases[] = {
      {"0", 0}, {"9", 9}, {"A", 10}, {"F", 15}, {"a", 10}, {"e", 14},
      {"G", 0}, {" ", 0}, {"", 0}, {"-", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(HexDigitValue(text), value) << "'" << text << "'";
}

struct PortCase {
  const char* name;
  std::string bbsType, irqSetting, portAddressSetting, portDigit, connectionText;
  const char* digiPort;  // VERDAX_DIGI_PORT, nullptr = unset
  bool opens;
  int16_t portSpec, irq;
};

TEST_F(StartUpTest, OpenCallerPortRows) {
  const PortCase cases[] = {
      {"fossil", "OTHER", "FOSSIL", "3F8", "2", "", nullptr, true, 2, 0},
      {"fossil lower case", "OTHER", "fossil", "", "1", "", nullptr, true, 1, 0},
      {"digi on wildcat", "WILDCAT", "FOSSIL", "DIGI", "1", "", "7", true, 7, 0},
      {"digi on wildcat, port 0", "WILDCAT", "FOSSIL", "digi", "1", "", "0", true, 0, 0},
      {"digi on another board", "OTHER", "FOSSIL", "DIGI", "2", "", "7", true, 2, 3},
      {"plain com1", "OTHER", "0", "3F8", "1", "", nullptr, true, 1, 4},
      {"plain com2", "OTHER", "0", "2F8", "2", "", nullptr, true, 2, 3},
      {"plain com3", "OTHER", "0", "3E8", "3", "", nullptr, true, 3, 0},
      {"irq 5 at 2E8", "OTHER", "5", "2E8", "1", "", nullptr, true, 744, 5},
      {"irq 5 at 2e8", "WILDCAT", "5", "2e8", "3", "LOCAL", nullptr, true, 744, 5},
      {"irq without an address", "OTHER", "5", "", "2", "", nullptr, true, 2, 3},
      {"wildcat local", "WILDCAT", "0", "3F8", "1", "local", nullptr, false, 1, 4},
      {"port 0", "OTHER", "0", "3F8", "0", "", nullptr, true, 0, 0},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    DoorSession call{host.host};
    call.config.configLines[1] = c.bbsType;
    call.config.configLines[4] = "38400";
    call.config.configLines[5] = c.irqSetting;
    call.config.configLines[6] = c.portAddressSetting;
    TakeSettings(call.config);
    call.caller.portDigit = c.portDigit;
    call.caller.connectionText = c.connectionText;
    if (c.digiPort) host.environment.values["VERDAX_DIGI_PORT"] = c.digiPort;
    OpenCallerPort(call);

    EXPECT_EQ(host.link.openCount, c.opens ? 1 : 0);
    EXPECT_EQ(call.comm.portSpec, c.portSpec);
    EXPECT_EQ(call.comm.irq, c.irq);
    const std::string screen = host.console.ScreenText();
    if (!c.opens) {
      EXPECT_EQ(screen.find("opened com"), std::string::npos);
      continue;
    }
    EXPECT_EQ(host.link.openedPortSpec, c.portSpec);
    EXPECT_EQ(host.link.openedIrq, c.irq);
    EXPECT_EQ(host.link.openedBaud, 38400);
    EXPECT_EQ(host.link.openedHandshake, 3);
    EXPECT_EQ(host.link.open, c.portSpec != 0);
    const std::string report = "opened com...\n Params: T: " + std::to_string(c.portSpec) +
                               "   I: " + std::to_string(c.irq) +
                               "   W: 8   P: 0   B: 38400   H: 3\n\n"
                               " ... stand by.... sending opening screen...\n";
    EXPECT_NE(screen.find(report), std::string::npos) << screen;
  }
}

// A port with no link setting, or one that would not open, serves nobody: the
// report, then why in light red (with the setting to make where there is
// none), the same lines for standard error after the run, and the end at
// once with the cause's exit code. Nothing is sent and nothing waits.
TEST_F(StartUpTest, PortThatDoesNotOpenEndsTheDoorAndSaysWhy) {
  struct Case {
    const char* name;
    PortProblem kind;
    std::string problem;
    std::vector<std::string> lines;
    int exitCode;
  };
  const std::string hint =
      " Set it to the caller's line: telnet:fd:N, stdio, connect:HOST:PORT or a device";
  const Case cases[] = {
      {"not set", PortProblem::kNotSet, "Link VERDAX_COM1 not opened: not set",
       {" Link VERDAX_COM1 not opened: not set", hint}, kExitPortNotSet},
      {"not set, and DOOR32.SYS beside it no help", PortProblem::kNotSet,
       "Link VERDAX_COM1 not opened: not set",
       {" Link VERDAX_COM1 not opened: not set", " DOOR32.SYS beside DOOR.SYS: line 2 is -1, no handle",
        hint},
       kExitPortNotSet},
      {"not opened", PortProblem::kNotOpened,
       "Link VERDAX_COM1=/dev/ttyUSB0 not opened: No such file or directory",
       {" Link VERDAX_COM1=/dev/ttyUSB0 not opened: No such file or directory"}, kExitPortNotOpened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    DoorSession call{host.host};
    host.link.refuseOpen = true;
    host.link.refusalKind = c.kind;
    host.link.refusal = c.problem;
    if (c.lines.size() == 3) call.door32Problem = " DOOR32.SYS line 2 is -1, no handle";
    call.config.irqSetting = "0";
    call.caller.portDigit = "1";
    host.console.Screen().SetColour(kPcNormal, 0);
    try {
      OpenCallerPort(call);
      ADD_FAILURE() << "the door went on";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exitCode, c.exitCode);
    }
    EXPECT_FALSE(host.link.open);
    const std::string screen = host.console.ScreenText();
    std::string shown = " H: 3\n";
    std::vector<std::string> reported;
    for (const std::string& line : c.lines) {
      shown += line + "\n";
      reported.push_back(line);
    }
    EXPECT_NE(screen.find(shown), std::string::npos) << screen;
    EXPECT_EQ(screen.find("stand by"), std::string::npos) << screen;
    int row = 1;
    while (row < kScreenRows && !host.console.Row(row).starts_with(c.lines[0])) ++row;
    EXPECT_EQ(host.console.Screen().Cell(row, 2).attribute, kPcLightRed);
    EXPECT_EQ(host.console.Screen().Attribute(), kPcNormal);
    EXPECT_EQ(host.console.endReport, reported);
    EXPECT_EQ(host.clock.totalWaitedMs, 0);
    EXPECT_TRUE(host.link.sent.empty());
  }
  // A port that opens says nothing more; the design's local logon (port 0)
  // opens nothing and goes on.
  for (const char* digit : {"1", "0"}) {
    FakeHost host;
    DoorSession call{host.host};
    call.config.irqSetting = "0";
    call.caller.portDigit = digit;
    OpenCallerPort(call);
    EXPECT_NE(host.console.ScreenText().find(" ... stand by.... sending opening screen..."),
              std::string::npos);
    EXPECT_TRUE(host.console.endReport.empty());
  }
}

// The FOSSIL + DIGI row on Wildcat takes its port from VERDAX_DIGI_PORT: with
// none set it is a port with no setting.
TEST_F(StartUpTest, DigiRowWithoutItsSettingEndsTheDoor) {
  session.config.bbsType = "WILDCAT";
  session.config.irqSetting = "FOSSIL";
  session.config.portAddressSetting = "DIGI";
  session.caller.portDigit = "1";
  EXPECT_EQ(ExpectEnd([&] { OpenCallerPort(session); }, kExitPortNotSet), "port not set");
  EXPECT_EQ(fake.link.openCount, 0);
  EXPECT_TRUE(OnScreen(" VERDAX_DIGI_PORT not set: set it to the caller's COM port\n"));
  EXPECT_EQ(fake.console.endReport,
            std::vector<std::string>{" VERDAX_DIGI_PORT not set: set it to the caller's COM port"});
}

TEST_F(StartUpTest, VersionQueryInAnyCase) {
  for (const char* text : {"VERSION", "version", "Ver", "  vEr"}) {
    SCOPED_TRACE(text);
    FakeHost host;
    DoorSession call{host.host};
    host.console.numLock = false;
    host.console.capsLock = true;
    EXPECT_EQ(RunDoor(call, text), 0);
    EXPECT_NE(host.console.ScreenText().find("\n\n     Calloway's Verdax  version 1.45\n"),
              std::string::npos);
    EXPECT_FALSE(host.console.numLock);  // lamps untouched
    EXPECT_TRUE(host.console.capsLock);
    EXPECT_FALSE(host.dir.Exists("filebase.dat"));
  }
}

TEST_F(StartUpTest, WordsAfterTheVersionQueryStartTheDoor) {
  for (const char* text : {"VERSION ", "VER 2", "VERSIONS"}) {
    SCOPED_TRACE(text);
    FakeHost host;
    DoorSession call{host.host};
    host.environment.values["PATH"] = (host.dir.path() / "bin").string();
    EXPECT_EQ(RunDoor(call, text), kExitNoConfiguration);
    const std::string screen = host.console.ScreenText();
    EXPECT_EQ(screen.find("Calloway's Verdax"), std::string::npos);
    EXPECT_NE(screen.find("Need to Run Config Program VXSETUP.EXE"), std::string::npos);
    EXPECT_TRUE(host.console.numLock);
    EXPECT_FALSE(host.console.capsLock);
  }
}

// A catalogue of one forced entry that every caller may take.
std::string ForcedRulesRecord() {
  CatalogueEntry forced;
  forced.fileName = "RULES.TXT";
  forced.description = "Rules";
  forced.securityText = "0";
  forced.forcedFlag = 'Y';
  return EncodeCatalogueRecord(forced);
}

// A board on disk: VERDAX.CFG, the drop files and the door's screens.
class BoardTest : public SessionTest {
 protected:
  void SetUp() override { fake.environment.values["PATH"] = HostPath("bin"); }
  void WriteConfig(const std::string& bbsType, const std::string& where = "VERDAX.CFG") {
    fake.dir.Write(where, NumberedLines({{1, bbsType}, {2, HostPath("drop")}, {3, "N"},
                                         {4, "38400"}, {5, "0"}, {6, "3F8"}, {7, "DSZ"},
                                         {8, "Sam Sysop"}, {9, "Test Board"},
                                         {10, HostPath("logs")}},
                                        10));
  }
  void WriteDoorSys(const std::string& graphicsMode, const std::string& secondsLeft = "") {
    fake.dir.Write("drop/DOOR.SYS", NumberedLines({{1, "COM1:"}, {10, "John Smith"},
                                                   {15, "100"}, {17, "03/01/95"},
                                                   {18, secondsLeft}, {20, graphicsMode}},
                                                  52));
  }
  // The whole call until it ends; the end's reason.
  std::string RunCall() {
    try {
      StartUp(session, "");
      SelectionLoop(session);
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exitCode, kExitNormal);
      return end.reason;
    }
    return "the call did not end";
  }
  void WriteUserInfo() {
    fake.dir.Write("drop/USERINFO.DAT",
                   NumberedLines({{1, "John Smith"}, {2, "COM1"}, {8, "10"}, {12, "Normal"}}, 12));
  }
  void WriteScreen(const std::string& name, const std::string& text) {
    fake.dir.Write(name, ScrambleBytes(text, ScreenFileKey()));
  }
};

TEST_F(BoardTest, ConfigurationOnlyAlongPathGoesOnToTheDropFiles) {
  WriteConfig("OTHER", "bin/VERDAX.CFG");
  EXPECT_EQ(RunDoor(session, ""), kExitNoDropFile);
  EXPECT_EQ(session.config.bbsName, "Test Board");
  EXPECT_NE(fake.console.Row(23).find(" Can't find Door.sys file!"), std::string::npos);
  EXPECT_EQ(fake.link.openCount, 0);
}

TEST_F(BoardTest, HomeDirIsTheWorkingDirectoryInDosForm) {
  WriteConfig("OTHER");
  (void)RunDoor(session, "");
  std::string expected = fake.dir.path().string();
  for (char& c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(session.homeDir, "C:" + expected + "\\");
  EXPECT_EQ(session.forcedFilePath, session.homeDir + "forced.dat");
}

TEST_F(BoardTest, HomeDirAtTheRootOfADriveEndsInOneBackslash) {
  // The working directory is the root of drive D.
  MapEnvironment environment;
  environment.values["VERDAX_DRIVE_D"] = fake.dir.path().string();
  std::unique_ptr<FileServices> files = MakeHostFileServices(environment, fake.dir.path().string());
  Host host{fake.link, fake.console, fake.clock, *files, fake.runner, environment};
  DoorSession call{host};
  EXPECT_EQ(RunDoor(call, ""), kExitNoConfiguration);  // after step 5
  EXPECT_EQ(call.homeDir, "D:\\");
  EXPECT_EQ(call.forcedFilePath, "D:\\forced.dat");
}

TEST_F(BoardTest, WildcatCallerQuitsThroughTheOrderlyEnd) {
  WriteConfig("WILDCAT");
  WriteDoorSys("GR");
  WriteUserInfo();
  WriteScreen("mx010.001", "Welcome @FIRST@\r\n");
  fake.console.numLock = false;
  fake.console.capsLock = true;
  fake.link.QueueInput("Q\r");
  EXPECT_EQ(RunDoor(session, ""), 0);

  EXPECT_EQ(fake.link.openedPortSpec, 1);
  EXPECT_FALSE(Sent("testing for RIP"));  // no handshake on Wildcat
  EXPECT_TRUE(Sent("Welcome John\n\r"));
  EXPECT_EQ(fake.link.closeCount, 1);
  EXPECT_FALSE(fake.console.numLock);  // restored
  EXPECT_FALSE(fake.console.capsLock);
  EXPECT_NE(fake.dir.Read("drop/USERINFO.DAT").find("\r\n12\r\n"), std::string::npos);
  const std::string tail = "\n\r\x1b[40m\x1b[2J";
  ASSERT_GE(fake.link.sent.size(), tail.size());
  EXPECT_EQ(fake.link.sent.substr(fake.link.sent.size() - tail.size()), tail);
}

TEST_F(BoardTest, HangUpDuringTheCallEndsWithoutTheWriteBack) {
  WriteConfig("WILDCAT");
  WriteDoorSys("GR");
  WriteUserInfo();
  const std::string before = fake.dir.Read("drop/USERINFO.DAT");
  EXPECT_EQ(RunDoor(session, ""), 0);  // the scripted caller hangs up at the first prompt
  EXPECT_TRUE(OnScreen(" Carrier Dropped - Returning to BBS."));
  EXPECT_EQ(fake.dir.Read("drop/USERINFO.DAT"), before);
  EXPECT_FALSE(fake.link.open);
}

// The ends other than the quit: nothing is written back and the lamps stay
// as the start-up set them, also with a forced file and USERINFO.DAT there.
TEST_F(BoardTest, EarlyEndsWriteNothingAndLeaveTheLampsAsSet) {
  const struct {
    const char* name;
    std::string graphicsMode;
    std::string input;  // "" = the caller hangs up at the first prompt
    const char* reason;
    const char* lastText;
  } cases[] = {
      {"carrier lost", "GR", "", "carrier lost", " Carrier Dropped - Returning to BBS."},
      {"no graphics", "NG", "\r", "caller without graphics", "              ... hit Return ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.environment.values["PATH"] = (host.dir.path() / "bin").string();
    DoorSession call{host.host};
    host.dir.Write("filebase.dat", ForcedRulesRecord());
    const std::string drop = (host.dir.path() / "drop").string();
    host.dir.Write("VERDAX.CFG", NumberedLines({{1, "WILDCAT"}, {2, drop}, {3, "N"}, {4, "38400"},
                                                {5, "0"}, {6, "3F8"}, {7, "DSZ"},
                                                {8, "Sam Sysop"}},
                                               10));
    host.dir.Write("drop/DOOR.SYS", NumberedLines({{1, "COM1:"}, {10, "John Smith"}, {15, "100"},
                                                   {20, c.graphicsMode}},
                                                  52));
    const std::string userInfo = NumberedLines({{2, "COM1"}, {8, "10"}}, 12);
    host.dir.Write("drop/USERINFO.DAT", userInfo);
    host.console.numLock = false;
    host.console.capsLock = true;
    // Typed once the prompt is up: bytes queued before the screen would be stale.
    if (!c.input.empty()) host.link.ArriveAt(120'000, c.input);

    try {
      StartUp(call, "");
      SelectionLoop(call);
      ADD_FAILURE() << "the call did not end";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.reason, c.reason);
      EXPECT_EQ(end.exitCode, 0);
    }
    EXPECT_TRUE(call.forced.forcedActive);
    EXPECT_FALSE(host.dir.Exists("forced.dat"));
    EXPECT_EQ(host.dir.Read("drop/USERINFO.DAT"), userInfo);
    EXPECT_TRUE(host.console.numLock);  // as step 4 set them, not restored
    EXPECT_FALSE(host.console.capsLock);
    EXPECT_FALSE(host.link.open);
    EXPECT_EQ(host.link.sent.find("testing for RIP"), std::string::npos);  // Wildcat
    EXPECT_NE(host.console.ScreenText().find(c.lastText), std::string::npos);
  }
}

// One exit code per cause of an end at start-up, 0 for every call served; a
// board broken before VERDAX.CFG was found gets no file made in it.
TEST(ExitCodes, OneCodePerCause) {
  const auto config = [](FakeHost& host, const std::string& multiNode) {
    host.dir.Write("VERDAX.CFG",
                   NumberedLines({{1, "OTHER"}, {2, (host.dir.path() / "drop").string()},
                                  {3, multiNode}, {7, "DSZ"}},
                                 10));
  };
  const auto doorSys = [](FakeHost& host, const std::string& port, const std::string& mode) {
    host.dir.Write("drop/DOOR.SYS",
                   NumberedLines({{1, port}, {10, "John Smith"}, {15, "100"}, {20, mode}}, 52));
  };
  std::unique_ptr<HeldLock> otherDoor;
  const struct {
    const char* name;
    std::function<void(FakeHost&)> board;
    std::string commandLine, input;
    int exitCode;
    const char* lastText;
  } cases[] = {
      {"no VERDAX.CFG", [](FakeHost&) {}, "", "", kExitNoConfiguration,
       "Need to Run Config Program VXSETUP.EXE"},
      {"no node file", [&](FakeHost& h) { config(h, "Y"); }, "2", "", kExitNoNodeConfiguration,
       "verdax2.cfg file!"},
      {"no DOOR.SYS", [&](FakeHost& h) { config(h, "N"); }, "", "", kExitNoDropFile,
       " Can't find Door.sys file!"},
      {"no port", [&](FakeHost& h) { config(h, "N"), doorSys(h, "", "GR"); }, "", "",
       kExitNoPortInDropFile, " NO port specified in door.sys... error"},
      {"damaged catalogue",
       [&](FakeHost& h) {
         config(h, "N"), doorSys(h, "COM1:", "GR");
         h.dir.Write("filebase.dat", std::string(116, 'Y'));
       },
       "", "", kExitDamagedCatalogue, "filebase.dat is damaged: 116 bytes is not a whole"},
      {"node busy",
       [&](FakeHost& h) {
         config(h, "N"), doorSys(h, "COM1:", "GR");
         otherDoor = h.files->TakeLockFile("verdax-node1.lock").held;
       },
       "", "", kExitNodeBusy, " Node 1 is already in the door"},
      {"version", [](FakeHost&) {}, "VER", "", kExitNormal, "Calloway's Verdax  version"},
      {"quit", [&](FakeHost& h) { config(h, "N"), doorSys(h, "COM1:", "GR"); }, "", "Q\r",
       kExitNormal, ""},  // the last clear leaves nothing to see
      {"hang-up", [&](FakeHost& h) { config(h, "N"), doorSys(h, "COM1:", "GR"); }, "", "",
       kExitNormal, " Carrier Dropped - Returning to BBS."},
      {"no graphics", [&](FakeHost& h) { config(h, "N"), doorSys(h, "COM1:", "NG"); }, "", "\r",
       kExitNormal, "... hit Return ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.environment.values["PATH"] = (host.dir.path() / "bin").string();
    c.board(host);
    const auto before = std::distance(fs::recursive_directory_iterator(host.dir.path()),
                                      fs::recursive_directory_iterator());
    // Typed once the prompt is up: bytes queued before the screen would be stale.
    if (!c.input.empty()) host.link.ArriveAt(120'000, c.input);
    DoorSession call{host.host};
    EXPECT_EQ(RunDoor(call, c.commandLine), c.exitCode);
    EXPECT_NE(host.console.ScreenText().find(c.lastText), std::string::npos);
    if (c.exitCode == kExitDamagedCatalogue) {
      ASSERT_EQ(host.console.standardError.size(), 1u);
      EXPECT_NE(host.console.standardError[0].find(" 116 bytes "), std::string::npos);
      EXPECT_EQ(host.dir.Read("filebase.dat"), std::string(116, 'Y'));
      EXPECT_EQ(host.link.openCount, 0);
    }
    if (c.exitCode == kExitNoConfiguration) {
      EXPECT_EQ(std::distance(fs::recursive_directory_iterator(host.dir.path()),
                              fs::recursive_directory_iterator()),
                before);
    }
    // Every end of a call on a board is the last line of verdax.log, with
    // the file or setting to mend (DIR/ is the board); outside a board, and
    // for a version query, nothing is written.
    const std::map<std::string, std::string> endEvents = {
        {"no node file",
         "end no node configuration file: DIR/verdax2.cfg does not exist (multiNode Y: the "
         "node's own file)"},
        {"no DOOR.SYS", "end no DOOR.SYS: neither DOOR.SYS nor DOOR32.SYS in DIR/drop/ (dropFileDir)"},
        {"no port", "end no port in DOOR.SYS: Line 1 of DIR/drop/DOOR.SYS: ''"},
        {"damaged catalogue",
         "end damaged catalogue: DIR/filebase.dat is damaged: 116 bytes is not a whole number of "
         "115-byte records."},
        {"node busy",
         "end node busy: node 1 is held by process " + std::to_string(getpid()) +
             " (DIR/verdax-node1.lock)"},
        {"hang-up", "end hang-up"},      {"quit", "end quit"},
        {"no graphics", "end caller without graphics"}};
    const auto endEvent = endEvents.find(c.name);
    if (c.name == std::string("no VERDAX.CFG") || c.name == std::string("version")) {
      EXPECT_FALSE(host.dir.Exists("verdax.log"));
    } else if (endEvent != endEvents.end()) {
      std::string expected = endEvent->second;
      if (const size_t dir = expected.find("DIR/"); dir != std::string::npos)
        expected.replace(dir, 3, host.dir.path().string());
      EXPECT_TRUE(host.dir.Read("verdax.log").ends_with("\" " + expected + "\n"))
          << host.dir.Read("verdax.log");
    }
    otherDoor.reset();
  }
}

// A forced file taken in a good transfer stays taken when the caller then
// hangs up: the next call lets them quit without it.
TEST_F(BoardTest, ForcedFileTakenBeforeAHangUpIsNotAskedForAgain) {
  WriteConfig("WILDCAT");
  WriteDoorSys("GR");
  WriteUserInfo();
  fake.dir.Write("filebase.dat", ForcedRulesRecord());
  fake.dir.Write("RULES.TXT", "Be kind.\r\n");
  WriteScreen("mx010.001", "Welcome\r\n");
  fake.dir.Write("bin/DSZ", "#!/bin/sh\n");
  fs::permissions(fake.dir.path() / "bin/DSZ", fs::perms::owner_all);
  fake.link.QueueInput("D\r");
  fake.link.QueueInput("\r");  // the transfer list; then the caller hangs up
  EXPECT_EQ(RunDoor(session, ""), kExitNormal);
  ASSERT_EQ(fake.runner.runs.size(), 1u);
  EXPECT_TRUE(OnScreen(" Carrier Dropped - Returning to BBS."));
  EXPECT_EQ(fake.dir.Read("forced.dat"), EncodeForcedRecord({"John Smith", "01-"}));

  session.nodeLock.reset();  // the first door has ended
  DoorSession next{fake.host};
  fake.link = MemoryLink{};
  fake.link.QueueInput("Q\r");
  EXPECT_EQ(RunDoor(next, ""), kExitNormal);
  EXPECT_EQ(fake.link.sent.find("Forced files must be downloaded"), std::string::npos);
  EXPECT_EQ(fake.runner.runs.size(), 1u);
  EXPECT_EQ(fake.dir.Read("forced.dat"), EncodeForcedRecord({"John Smith", "01-"}));
}

// The board's limit ends the call as a quit does (the forced record, the
// Wildcat minutes, the goodbye), though a forced file is still pending.
TEST_F(BoardTest, TimeLimitEndsTheCallAsAQuitDespiteAForcedFile) {
  WriteConfig("WILDCAT");
  WriteDoorSys("GR", "300");
  WriteUserInfo();
  WriteScreen("mx010.001", "Welcome\r\n");
  fake.dir.Write("filebase.dat", ForcedRulesRecord());
  fake.link.hangUpWhenScriptEnds = false;
  fake.link.QueueInput("Q\r");  // refused: the forced file
  fake.link.QueueInput("\r");   // the notice read; then the caller waits
  EXPECT_EQ(RunCall(), "time limit reached");
  EXPECT_EQ(fake.clock.MonotonicMs() / 1000, 302);  // the end, then its 2-second pause
  EXPECT_TRUE(Sent("Forced files must be downloaded"));
  EXPECT_TRUE(Sent(" Your time is nearly up: 2 minutes left in this call."));
  EXPECT_TRUE(Sent(" Your time is up - Returning to BBS."));
  EXPECT_EQ(fake.dir.Read("forced.dat"), EncodeForcedRecord({"John Smith", ""}));
  EXPECT_NE(fake.dir.Read("drop/USERINFO.DAT").find("\r\n17\r\n"), std::string::npos);
  EXPECT_EQ(fake.link.closeCount, 1);
}

// A transfer that runs across the limit finishes and is counted; the call
// ends at the next wait for input.
TEST_F(BoardTest, TransferRunningAcrossTheLimitFinishesFirst) {
  WriteConfig("WILDCAT");  // no terminal query to take the caller's first keys
  WriteDoorSys("GR", "300");
  WriteUserInfo();
  WriteScreen("mx010.001", "Welcome\r\n");
  fake.dir.Write("filebase.dat", ForcedRulesRecord());
  fake.dir.Write("RULES.TXT", "Be kind.\r\n");
  fake.dir.Write("bin/DSZ", "#!/bin/sh\n");
  fs::permissions(fake.dir.path() / "bin/DSZ", fs::perms::owner_all);
  fake.runner.onRun = [this](const ProgramRun&) {
    fake.clock.Advance(10 * 60 * 1000);  // ten minutes of ZMODEM
    return int16_t{0};
  };
  fake.link.hangUpWhenScriptEnds = false;
  fake.link.QueueInput("D\r");
  fake.link.QueueInput("\r");  // the transfer list
  EXPECT_EQ(RunCall(), "time limit reached");
  EXPECT_TRUE(Sent("Good Transfer..... Complete.!"));
  EXPECT_NE(fake.dir.Read("userlog.txt").find("John Smith\r\nD/Led:"), std::string::npos);
  EXPECT_EQ(fake.dir.Read("forced.dat"), EncodeForcedRecord({"John Smith", "01-"}));
  EXPECT_LT(fake.link.sent.find("Good Transfer"), fake.link.sent.find(" Your time is up"));
}

// Past the limit a transfer that moves nothing is waited for no longer than
// the stall limit: the program is ended, the caller told, and the call ends.
TEST_F(BoardTest, TransferThatMovesNothingPastTheLimitEndsByTheStallLimit) {
  WriteConfig("WILDCAT");
  WriteDoorSys("GR", "300");
  WriteUserInfo();
  WriteScreen("mx010.001", "Welcome\r\n");
  fake.dir.Write("filebase.dat", ForcedRulesRecord());
  fake.dir.Write("RULES.TXT", "Be kind.\r\n");
  fake.dir.Write("bin/DSZ", "#!/bin/sh\n");
  fs::permissions(fake.dir.path() / "bin/DSZ", fs::perms::owner_all);
  fake.runner.stalls = true;
  fake.runner.onRun = [this](const ProgramRun&) {
    fake.clock.Advance(5 * 60 * 1000 - 1000);  // the limit falls inside the stall
    fake.clock.Advance(fake.runner.lastWatch.stallMs);
    return int16_t{256 + 15};
  };
  fake.link.hangUpWhenScriptEnds = false;
  fake.link.QueueInput("D\r");
  fake.link.QueueInput("\r");  // the transfer list
  EXPECT_EQ(RunCall(), "time limit reached");
  EXPECT_EQ(fake.runner.lastWatch.stallMs, 60'000);
  EXPECT_TRUE(Sent("Nothing moved for 60 seconds: the transfer was stopped."));
  EXPECT_TRUE(Sent("BAD Transfer..... Incomplete.!"));
  EXPECT_LT(fake.link.sent.find("BAD Transfer"), fake.link.sent.find(" Your time is up"));
}

// An idle caller at the prompt is sent back as at a quit; the default limit
// is five minutes.
TEST_F(BoardTest, IdleCallerIsSentBackAfterTheDefaultFiveMinutes) {
  fake.environment.values.erase("VERDAX_IDLE_MINUTES");
  WriteConfig("OTHER");
  WriteDoorSys("GR");
  WriteScreen("mx010.001", "Welcome\r\n");
  fake.link.hangUpWhenScriptEnds = false;
  fake.link.QueueInput("N\r");
  EXPECT_EQ(RunCall(), "caller idle");
  EXPECT_TRUE(Sent(" Still there? Press a key within 60 seconds, or you go back to the BBS."));
  EXPECT_TRUE(Sent(" No input for 5 minutes - Returning to BBS."));
  const std::string tail = "\n\r\x1b[40m\x1b[2J";  // the quit's goodbye
  EXPECT_EQ(fake.link.sent.substr(fake.link.sent.size() - tail.size()), tail);
}

TEST_F(BoardTest, OtherBoardRunsTheHandshakeBeforeTheOpeningScreen) {
  WriteConfig("OTHER");
  WriteDoorSys("GR");
  WriteScreen("mx010.001", "Welcome\r\n");
  EXPECT_EQ(RunDoor(session, ""), 0);
  const std::size_t query = fake.link.sent.find("\x1b[!\n\r");
  const std::size_t welcome = fake.link.sent.find("Welcome\n\r");
  ASSERT_NE(query, std::string::npos);
  ASSERT_NE(welcome, std::string::npos);
  EXPECT_LT(query, welcome);
}

// A Wildcat call whose board wrote DOOR32.SYS: the handle is COM1's link, and
// the minutes go back to USERINFO.DAT as on a DOOR.SYS board.
TEST_F(BoardTest, Door32SysCallQuitsWithTheWriteBack) {
  WriteConfig("WILDCAT");
  fake.dir.Write("drop/DOOR32.SYS", NumberedLines({{1, "2"}, {2, "3"}, {6, "John Smith"},
                                                   {8, "100"}, {10, "1"}},
                                                  11));
  WriteUserInfo();
  WriteScreen("mx010.001", "Welcome @FIRST@\r\n");
  fake.link.handles[3] = HandleKind::kConnectedSocket;
  fake.link.QueueInput("Q\r");
  EXPECT_EQ(RunDoor(session, ""), 0);
  EXPECT_EQ(fake.link.openedPortSpec, 1);
  EXPECT_EQ(fake.environment.Get("VERDAX_COM1"), "telnet:fd:3");
  EXPECT_TRUE(Sent("Welcome John\n\r"));
  EXPECT_NE(fake.dir.Read("drop/USERINFO.DAT").find("\r\n12\r\n"), std::string::npos);
}

// One call three times: a CP437 caller that does not answer the probe gets
// after it the very bytes an explicit cp437 gets; a UTF-8 caller gets those
// bytes translated from the end of the handshake on, screens, echo and
// clears included.
TEST_F(BoardTest, CharsetDecidesTheWholeStreamAfterTheProbe) {
  const std::string probe = "\r\xe2\xa3\xbf\x1b[6n\r   \r";
  auto call = [&](const char* setting, const std::string& answer, const std::string& eAcute) {
    FakeHost host;
    host.environment.values["PATH"] = (host.dir.path() / "bin").string();
    if (setting != nullptr) host.environment.values["VERDAX_CHARSET"] = setting;
    const std::string drop = (host.dir.path() / "drop").string();
    host.dir.Write("VERDAX.CFG", NumberedLines({{1, "OTHER"}, {2, drop}, {3, "N"}, {4, "0"},
                                                {5, "0"}, {6, "0"}, {7, "DSZ"}, {8, "Sam"}},
                                               10));
    host.dir.Write("drop/DOOR.SYS", NumberedLines({{1, "COM1:"}, {10, "John Smith"},
                                                   {15, "100"}, {20, "GR"}},
                                                  52));
    host.dir.Write("mx010.001", ScrambleBytes("\xc9\xcd\xbb Welcome\r\n", ScreenFileKey()));
    if (!answer.empty()) host.link.ArriveAt(200, answer);
    // After the reply window: the opening screen's Return, a letter that is
    // no command (echoed, the loop asks again), and the quit.
    host.link.ArriveAt(10000, "\r");
    host.link.ArriveAt(20000, eAcute);
    host.link.ArriveAt(21000, "\r");
    host.link.ArriveAt(30000, "Q\r");
    DoorSession session{host.host};
    EXPECT_EQ(RunDoor(session, ""), 0);
    return host.link.sent;
  };
  const std::string cp437 = call("cp437", "", "\x82");
  const std::string silent = call(nullptr, "", "\x82");
  const std::size_t query = cp437.find("\x1b[!\n\r") + 5;
  ASSERT_NE(cp437.find("\xc9\xcd\xbb Welcome"), std::string::npos);
  EXPECT_EQ(silent, probe + cp437);

  const std::string utf8 = call(nullptr, "\x1b[1;2R", "\xc3\xa9");
  std::size_t clearMatch = 0;
  std::string expected = Cp437ToCallerUtf8(cp437.substr(query), clearMatch);
  EXPECT_EQ(utf8, probe + cp437.substr(0, query) + expected);
  EXPECT_NE(utf8.find("╔═╗ Welcome"), std::string::npos);
  EXPECT_NE(utf8.find("\x1b[2J\x1b[H"), std::string::npos);
  EXPECT_NE(cp437.find("\x82"), std::string::npos);  // the echo
}

struct EndCase {
  const char* name;
  bool ripMode;
  int16_t savedNumLock;
  std::string bbsType;
  std::string tail;
};

TEST_F(StartUpTest, EndSessionRestoresLampsAndClosesTheCall) {
  const EndCase cases[] = {
      {"ansi, numlock off", false, 0, "OTHER", "\n\r\x1b[40m\x1b[2J"},
      {"rip, numlock on", true, -1, "OTHER", "\n\r!|*"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    DoorSession call{host.host};
    int16_t irq = 0;
    host.link.OpenPort(1, irq, 8, 0, 38400, 3, 0);
    BuildColourSet(call.terminal.colours);
    call.terminal.ripMode = c.ripMode;
    call.savedNumLock = c.savedNumLock;
    call.config.bbsType = c.bbsType;
    host.console.numLock = true;
    host.console.capsLock = true;
    try {
      EndSession(call);
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exitCode, 0);
    }
    EXPECT_EQ(host.console.numLock, c.savedNumLock == -1);
    EXPECT_FALSE(host.console.capsLock);
    EXPECT_FALSE(host.link.open);
    ASSERT_GE(host.link.sent.size(), c.tail.size());
    EXPECT_EQ(host.link.sent.substr(host.link.sent.size() - c.tail.size()), c.tail);
    EXPECT_EQ(host.console.ScreenText().find("fininshed") != std::string::npos, c.ripMode);
  }
}

// EndSession's steps in their order, seen from both screens: the clear and
// "fininshed" (2) before the minute count (4), the reset (5) last to the caller.
TEST_F(StartUpTest, EndSessionStepsRunInOrder) {
  OpenLink();
  BuildColourSet(session.terminal.colours);
  session.terminal.ripMode = true;
  session.config.bbsType = "wildcat";
  session.caller.fullName = "JOHN SMITH";
  std::string home = fake.dir.path().string();
  for (char& c : home)
    if (c == '/') c = '\\';
  session.forcedFilePath = "C:" + home + "\\forced.dat";
  session.forced.forcedActive = true;
  session.userInfoPath = HostPath("USERINFO.DAT");
  fake.dir.Write("USERINFO.DAT", NumberedLines({{8, "10"}}, 8));
  ReadUserInfo(session, session.userInfoPath);
  session.sessionStartSeconds = SecondsSinceMidnight(fake.clock);
  fake.clock.Advance(150 * 1000);

  EXPECT_EQ(ExpectEnd([&] { EndSession(session); }), "caller quit");
  EXPECT_EQ(fake.link.sent, "\x1b[40m\x1b[2J\n\r!|*");
  EXPECT_NE(Screen().find("fininshed\n14\n"), std::string::npos) << Screen();
  EXPECT_TRUE(fake.dir.Exists("forced.dat"));
  EXPECT_EQ(fake.dir.Read("USERINFO.DAT"), NumberedLines({{8, "14"}}, 8));
  EXPECT_FALSE(fake.link.open);
}

}  // namespace
}  // namespace verdax::testing
