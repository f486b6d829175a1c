// What the sysop of a board whose doors have no terminal reads in verdax.log:
// each start-up warning with its file and setting, and how a busy node and a
// package's board end.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "door/startup.h"
#include "platform/host_factories.h"
#include "session_fixture.h"
#include "terminal/scrambler.h"

namespace verdax::testing {
namespace {

namespace fs = std::filesystem;

// A board with nothing missing: VERDAX.CFG, DOOR.SYS, a catalogue, the
// opening screen and the protocol program along PATH.
void WriteWholeBoard(FakeHost& host) {
  const std::string dir = host.dir.path().string();
  host.environment.values["PATH"] = dir + "/bin";
  host.dir.Write("VERDAX.CFG", NumberedLines({{1, "WILDCAT"}, {2, dir + "/drop"}, {3, "N"},
                                              {5, "0"}, {6, "0"}, {7, "DSZ"}, {8, "Sam Sysop"},
                                              {9, "Test Board"}, {10, dir}},
                                             10));
  host.dir.Write("drop/DOOR.SYS",
                 NumberedLines({{1, "COM1:"}, {10, "John Smith"}, {15, "100"}, {20, "GR"}}, 52));
  host.dir.Write("drop/USERINFO.DAT", NumberedLines({{1, "John Smith"}, {2, "COM1"}}, 12));
  host.dir.Write("filebase.dat", "");
  host.dir.Write("mx010.001", ScrambleBytes("Welcome\r\n", ScreenFileKey()));
  host.dir.Write("bin/DSZ", "#!/bin/sh\n");
  fs::permissions(host.dir.path() / "bin/DSZ", fs::perms::owner_all);
}

std::string WarningLines(const std::string& log) {
  std::string warnings;
  for (size_t at = 0; (at = log.find(" warning ", at)) != std::string::npos;) {
    const size_t lineStart = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    const size_t lineEnd = log.find('\n', at);
    warnings += log.substr(lineStart, lineEnd - lineStart + 1);
    at = lineEnd;
  }
  return warnings;
}

TEST(StartUpWarnings, EachGoesIntoTheLogWithItsPathsAndTheCaller) {
  const struct {
    const char* name;
    std::function<void(FakeHost&)> change;
    const char* warning;  // "" for none; DIR stands for the board directory
  } cases[] = {
      {"nothing missing", [](FakeHost&) {}, ""},
      {"no filebase.dat", [](FakeHost& h) { fs::remove(h.dir.path() / "filebase.dat"); },
       "warning no catalogue: DIR/filebase.dat does not exist, so no file is offered"},
      {"no protocol program", [](FakeHost& h) { fs::remove(h.dir.path() / "bin/DSZ"); },
       "warning protocol program not found: DSZ (line 7 of DIR/VERDAX.CFG) in the board "
       "directory or along PATH=DIR/bin; downloads will fail"},
      {"no opening screen", [](FakeHost& h) { fs::remove(h.dir.path() / "mx010.001"); },
       "warning screen not found: DIR/mx010.001 (Opening Screen)"},
      {"no USERINFO.DAT on Wildcat",
       [](FakeHost& h) { fs::remove(h.dir.path() / "drop/USERINFO.DAT"); },
       "warning no USERINFO.DAT: DIR/drop/USERINFO.DAT does not exist"},
      {"VERDAX.CFG along PATH",
       [](FakeHost& h) { fs::rename(h.dir.path() / "VERDAX.CFG", h.dir.path() / "bin/VERDAX.CFG"); },
       "warning VERDAX.CFG found along PATH: DIR/bin/VERDAX.CFG, not in the board directory DIR"},
      {"VERDAX.CFG with a byte-order mark",
       [](FakeHost& h) { h.dir.Write("VERDAX.CFG", "\xEF\xBB\xBF" + h.dir.Read("VERDAX.CFG")); },
       "warning DIR/VERDAX.CFG starts with a UTF-8 byte-order mark (EF BB BF), read as part of "
       "line 1 (bbsType)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    WriteWholeBoard(host);
    c.change(host);
    host.link.ArriveAt(120'000, "Q\r");
    DoorSession call{host.host};
    EXPECT_EQ(RunDoor(call, ""), kExitNormal);
    const std::string warnings = WarningLines(host.dir.Read("verdax.log"));
    if (*c.warning == '\0') {
      EXPECT_EQ(warnings, "");
      continue;
    }
    std::string expected = c.warning;
    for (size_t dir; (dir = expected.find("DIR")) != std::string::npos;)
      expected.replace(dir, 3, host.dir.path().string());
    // One line, after the node and the caller the drop file names.
    EXPECT_EQ(warnings.find("\n"), warnings.size() - 1) << warnings;
    EXPECT_NE(warnings.find(" node 1 \"John Smith\" " + expected), std::string::npos) << warnings;
  }
}

// The door goes on as it reads the file: the mark is part of line 1, so the
// board is no Wildcat board; the sysop is told so.
TEST(StartUpWarnings, ByteOrderMarkIsReadAsPartOfTheFirstLine) {
  FakeHost host;
  WriteWholeBoard(host);
  host.dir.Write("VERDAX.CFG", "\xEF\xBB\xBF" + host.dir.Read("VERDAX.CFG"));
  host.link.ArriveAt(120'000, "Q\r");
  DoorSession call{host.host};
  EXPECT_EQ(RunDoor(call, ""), kExitNormal);
  EXPECT_EQ(call.config.bbsType, "\xEF\xBB\xBFWILDCAT");
  EXPECT_NE(host.link.sent.find("\x1b[!"), std::string::npos);  // the RIP query of other boards
}

// A second door on a busy node says so on its caller's own line (a
// descriptor, stdio, the board's listener for this door); a device or a
// listen port may be the other door's line and is left alone.
TEST(BusyNode, TellsItsOwnCallerAndEnds) {
  const struct {
    const char* setting;  // nullptr: none
    bool told;
  } cases[] = {
      {"telnet:fd:5", true},         {"fd:5", true},
      {"stdio", true},               {"connect:127.0.0.1:2000", true},
      {"/dev/ttyS0", false},         {"telnet:listen:127.0.0.1:2323", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "no setting");
    FakeHost host;
    WriteWholeBoard(host);
    if (c.setting) host.environment.values["VERDAX_COM1"] = c.setting;
    std::unique_ptr<HeldLock> otherDoor = host.files->TakeLockFile("verdax-node1.lock").held;
    DoorSession call{host.host};
    EXPECT_EQ(RunDoor(call, ""), kExitNodeBusy);
    EXPECT_EQ(host.link.openCount, c.told ? 1 : 0);
    EXPECT_EQ(host.link.sent,
              c.told ? "\r\n Node 1 is already in the door - Returning to BBS.\r\n" : "");
    EXPECT_NE(host.console.ScreenText().find(" Node 1 is already in the door (process "),
              std::string::npos);
  }
}

// The package's sample board is dpkg's: the door writes nothing there and
// says how to make a board of one's own.
TEST(PackagedBoard, IsRefusedBeforeAnythingIsWritten) {
  for (const char* dir : {"/usr/share/verdax/examples/board", "/usr/share"}) {
    SCOPED_TRACE(dir);
    FakeHost fake;
    std::unique_ptr<FileServices> files = MakeHostFileServices(fake.environment, dir);
    Host host{fake.link, fake.console, fake.clock, *files, fake.runner, fake.environment};
    DoorSession call{host};
    EXPECT_EQ(RunDoor(call, ""), kExitPackagedBoard);
    EXPECT_EQ(fake.link.openCount, 0);
    const std::string screen = fake.console.ScreenText();
    EXPECT_NE(screen.find(std::string(" ") + dir + " is a package's copy:\n the door writes "
                                                   "nothing under /usr/share."),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find(" (vxsetup init --sample ~/verdax-sample) and start the door there."),
              std::string::npos);
    EXPECT_EQ(fake.console.endReport.size(), 3u);
  }
}

}  // namespace
}  // namespace verdax::testing
