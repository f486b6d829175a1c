/*
 * Follows the configuration from file bytes to settings: lines go into numbered slots, slots
 * become named settings, and on a multi-node board the node's own file is read over them. Most
 * tests write a file into the fake directory, read it into a session and compare the fields. The
 * node step works on a session that has already been read, which is why settings a short node file
 * leaves out survive. Where a file is missing, ExpectEnd catches the end of the program and gives
 * its reason.
 */
#include "session/configuration.h"

#include <gtest/gtest.h>

#include "session_fixture.h"

namespace verdax::testing {
namespace {

using ConfigurationTest = SessionTest;

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> slots;  // slots 1.. as expected
};

// CR LF has to count as one line end, or an empty slot would push C:\DROP from slot 2 to slot 3.
// An empty line does take a slot, because the settings are found by line number, and blanks are
// kept at this stage.
TEST_F(ConfigurationTest, LinesAreSlottedAsReadWhateverTheLineEnd) {
  const LineCase cases[] = {
      {"crlf", "WILDCAT\r\nC:\\DROP\r\n", {"WILDCAT", "C:\\DROP"}},
      {"lf", "WILDCAT\nC:\\DROP", {"WILDCAT", "C:\\DROP"}},
      {"cr", "WILDCAT\rC:\\DROP\r", {"WILDCAT", "C:\\DROP"}},
      {"blanks kept", " WILDCAT \r\nY \r\n", {" WILDCAT ", "Y "}},
      {"empty line", "A\r\n\r\nC\r\n", {"A", "", "C"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case, since slots filled by the case before could hide a line that
    // was not read.
    DoorSession fresh{fake.host};
    fake.dir.Write("test.cfg", c.bytes);
    ASSERT_TRUE(ReadConfiguration(fresh, HostPath("test.cfg")));
    for (std::size_t i = 0; i < c.slots.size(); ++i)
      EXPECT_EQ(fresh.config.configLines[i + 1], c.slots[i]) << "slot " << i + 1;
    EXPECT_EQ(fresh.config.configLines[c.slots.size() + 1], "");
  }
}

TEST_F(ConfigurationTest, SettingsComeFromTheirLines) {
  std::map<int, std::string> lines;
  for (int n = 1; n <= 25; ++n) lines[n] = "L" + std::to_string(n);
  lines[4] = " 19200";
  fake.dir.Write("VERDAX.CFG", NumberedLines(lines, 25));
  ASSERT_TRUE(ReadConfiguration(session, HostPath("VERDAX.CFG")));
  const DoorConfiguration& c = session.config;
  EXPECT_EQ(c.bbsType, "L1");
  EXPECT_EQ(c.dropFileDir, "L2");
  EXPECT_EQ(c.multiNode, "L3");
  EXPECT_EQ(c.baudRate, 19200);
  EXPECT_EQ(c.irqSetting, "L5");
  EXPECT_EQ(c.portAddressSetting, "L6");
  EXPECT_EQ(c.protocolProgram, "L7");
  EXPECT_EQ(c.sysopName, "L8");
  EXPECT_EQ(c.bbsName, "L9");
  EXPECT_EQ(c.activityLogDir, "L10");
  EXPECT_EQ(c.configLines[20], "L20");  // lines past 20 are dropped
}

TEST_F(ConfigurationTest, ShortFilesLeaveLaterSettingsEmpty) {
  fake.dir.Write("nine.cfg", NumberedLines({{9, "Board"}, {4, "2400"}}, 9));
  ASSERT_TRUE(ReadConfiguration(session, HostPath("nine.cfg")));
  EXPECT_EQ(session.config.activityLogDir, "");
  EXPECT_EQ(session.config.bbsName, "Board");

  // The first session still holds the settings of nine.cfg, so the three-line file needs one of
  // its own. A baud rate with no line behind it reads as 0.
  DoorSession fresh{fake.host};
  fake.dir.Write("three.cfg", NumberedLines({{1, "OTHER"}}, 3));
  ASSERT_TRUE(ReadConfiguration(fresh, HostPath("three.cfg")));
  EXPECT_EQ(fresh.config.baudRate, 0);
  EXPECT_EQ(fresh.config.irqSetting, "");
  EXPECT_EQ(fresh.config.portAddressSetting, "");
}

TEST_F(ConfigurationTest, UnreadableFileChangesNothing) {
  session.config.configLines[1] = "WILDCAT";
  // Copies the slots into the named settings, as a successful read would have done. The failed
  // read after it must leave both alone.
  TakeSettings(session.config);
  EXPECT_FALSE(ReadConfiguration(session, HostPath("absent.cfg")));
  EXPECT_EQ(session.config.bbsType, "WILDCAT");
}

TEST_F(ConfigurationTest, MissingConfigurationEndsWithTheSetupHint) {
  // PATH names a directory without the file, so the second place of the search comes up empty as
  // well.
  fake.environment.values["PATH"] = HostPath("nowhere");
  EXPECT_EQ(ExpectEnd([&] { LocateConfiguration(session); }, kExitNoConfiguration),
            "no configuration file");
  EXPECT_TRUE(OnScreen("Need to Run Config Program VXSETUP.EXE\n Looked for " +
                       HostPath("VERDAX.CFG") + " and along PATH."));
  EXPECT_FALSE(fake.console.tones.empty());  // tune 7
  // The program ends before the port is opened, so the hint is for the local screen.
  EXPECT_EQ(fake.link.openCount, 0);
}

TEST_F(ConfigurationTest, ConfigurationFoundAlongPath) {
  fake.dir.Write("doors/VERDAX.CFG", "OTHER\r\n");
  // The entries are split at the colon, and the file lies in the second one, so the search has to
  // go on past the first.
  fake.environment.values["PATH"] = HostPath("bin") + ":" + HostPath("doors");
  LocateConfiguration(session);
  ASSERT_FALSE(session.config.configFilePath.empty());
  ASSERT_TRUE(ReadConfiguration(session, session.config.configFilePath));
  EXPECT_EQ(session.config.bbsType, "OTHER");
}

// One board set-up with what the node step should make of it. An empty nodeConfigName stands for a
// step that does nothing and says nothing.
struct NodeCase {
  const char* name;
  std::string bbsType, multiNode, commandLine;
  const char* wcNodeId;  // nullptr: unset
  std::string nodeFile;  // "" = no node file on disk
  std::string nodeBytes;
  std::string nodeConfigName, nodeId, dropFileDir, baudText;
};

TEST_F(ConfigurationTest, NodeStep) {
  const NodeCase cases[] = {
      {"wildcat node 3", "WILDCAT", "Y", "", "3", "verdax3.cfg", "WILDCAT\r\nC:\\WC\\NODE\r\n",
       "verdax3.cfg", "3", "C:\\WC\\NODE3", "38400"},
      {"wildcat unset", "WILDCAT", "Y", "", nullptr, "verdax.cfg", "WILDCAT\r\nC:\\WC\\NODE\r\n",
       "verdax.cfg", "", "C:\\WC\\NODE", "38400"},
      {"other board, node on the command line", "OTHER", "Y", "2", "5", "verdax2.cfg",
       "OTHER\r\nC:\\BBS\\NODE2\r\nY\r\n9600\r\n", "verdax2.cfg", "", "C:\\BBS\\NODE2", "9600"},
      {"lower-case y", "WILDCAT", "y", "", "3", "verdax3.cfg", "WILDCAT\r\nC:\\ELSE\r\n", "", "",
       "C:\\DROP", "38400"},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    DoorSession node{host.host};
    node.commandLine = c.commandLine;
    if (c.wcNodeId) host.environment.values["WCNODEID"] = c.wcNodeId;
    // The main file gives baud rate 38400, which the two-line node files leave standing and the
    // four-line one replaces with 9600.
    host.dir.Write("VERDAX.CFG", NumberedLines({{1, c.bbsType}, {2, "C:\\DROP"}, {3, c.multiNode},
                                                {4, "38400"}, {9, "Main Board"}},
                                               10));
    if (!c.nodeFile.empty()) host.dir.Write(c.nodeFile, c.nodeBytes);
    ASSERT_TRUE(ReadConfiguration(node, (host.dir.path() / "VERDAX.CFG").string()));
    SelectNodeConfiguration(node);
    EXPECT_EQ(node.config.nodeConfigName, c.nodeConfigName);
    EXPECT_EQ(node.config.nodeId, c.nodeId);
    EXPECT_EQ(node.config.dropFileDir, c.dropFileDir);
    EXPECT_EQ(std::to_string(node.config.baudRate), c.baudText);
    EXPECT_EQ(node.config.bbsName, "Main Board");  // a short node file keeps the later lines
    const std::string screen = host.console.ScreenText();
    if (c.nodeConfigName.empty()) {
      EXPECT_EQ(screen.find("WCNodeID"), std::string::npos);
      continue;
    }
    std::string heading = " Verdax has read WCNodeID as being: " + c.nodeId;
    while (heading.back() == ' ') heading.pop_back();  // the screen text drops trailing blanks
    EXPECT_NE(screen.find(heading + "\n"), std::string::npos);
    EXPECT_NE(screen.find(" and therefore will load " + c.nodeConfigName + " config file."),
              std::string::npos);
    EXPECT_NE(screen.find(std::string(16, ' ') + c.dropFileDir), std::string::npos);
    // The coloured messages must leave the screen at attribute 7 again.
    EXPECT_EQ(host.console.Screen().Attribute(), 7);
  }
}

// Without its node file the node has no drop directory of its own: VERDAX.CFG's
// would greet the caller with another node's DOOR.SYS. The door ends instead.
TEST_F(ConfigurationTest, MissingNodeFileEndsTheDoorAndSaysWhereItLooked) {
  // No verdax4.cfg is written, so the step cannot open the file for node 4.
  fake.environment.values["WCNODEID"] = "4";
  session.config.configLines[1] = "WILDCAT";
  session.config.configLines[2] = "C:\\DROP";
  session.config.configLines[3] = "Y";
  TakeSettings(session.config);
  fake.console.keyboard = false;  // the board's log gets the line too
  EXPECT_EQ(ExpectEnd([&] { SelectNodeConfiguration(session); }, kExitNoNodeConfiguration),
            "no node configuration file");
  const std::string line = " Can't open " + HostPath("verdax4.cfg") + " file!";
  EXPECT_TRUE(OnScreen(line));
  EXPECT_EQ(fake.console.logLines, std::vector<std::string>{line});
  EXPECT_EQ(fake.console.tones.empty(), false);
}

TEST_F(ConfigurationTest, NodeMessagesUseTheirColours) {
  fake.environment.values["WCNODEID"] = "3";
  fake.dir.Write("verdax3.cfg", "WILDCAT\r\nC:\\WC\\NODE\r\n");
  session.config.configLines[1] = "WILDCAT";
  session.config.configLines[2] = "C:\\WC\\NODE";
  session.config.configLines[3] = "Y";
  TakeSettings(session.config);
  SelectNodeConfiguration(session);
  const ScreenBuffer& screen = fake.console.Screen();
  // Counts the rows that matched. Without the check for 3 at the end, a message that was never
  // printed would skip its colour checks and pass.
  int found = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    const std::string text = screen.RowText(row);
    if (text.find(" Verdax has read") == 0) {
      EXPECT_EQ(screen.Cell(row, 2).attribute, 14);
      ++found;
    }
    if (std::size_t at = text.find("verdax3.cfg"); at != std::string::npos) {
      // find counts from 0 and screen columns from 1, hence the + 1. In the same way offset 16 of
      // the directory line is column 17.
      EXPECT_EQ(screen.Cell(row, static_cast<int>(at) + 1).attribute, 12);
      EXPECT_EQ(screen.Cell(row, 2).attribute, 14);
      ++found;
    }
    if (text.find("C:\\WC\\NODE3") == 16) {
      EXPECT_EQ(screen.Cell(row, 17).attribute, 13);
      ++found;
    }
  }
  EXPECT_EQ(found, 3);
}

}  // namespace
}  // namespace verdax::testing
