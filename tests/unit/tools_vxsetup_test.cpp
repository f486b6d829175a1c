// vxsetup on scratch board directories: each command's main path and the
// refusals that must leave the board's files as they were.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/forced.h"
#include "platform/host_factories.h"
#include "platform/host/host_file_io.h"
#include "platform/monotonic_clock.h"
#include "platform/node_files.h"
#include "platform/process_identity.h"
#include "call/node_status.h"
#include "terminal/scrambler.h"
#include "test_support.h"
#include "vxsetup/vxsetup.h"

namespace verdax {
namespace {

using testing::ScratchDir;

// What one run of the tool leaves behind. The tests expect 0 for success, 2 for words the command
// line does not know or cannot parse, and 1 for a well-formed command that could not be carried
// out, such as init on a board that already has a VERDAX.CFG.
struct Result {
  int code;
  std::string out, err;
};

// Runs vxsetup inside the test process against a scratch board. GoogleTest builds a new fixture
// for each TEST_F, so no test sees files left by another, and each one must write the board files
// it relies on.
class VxsetupTest : public ::testing::Test {
 protected:
  // vxsetup --dir BOARD WORDS...
  Result Run(std::vector<std::string> words) {
    // The words are taken by value so that --dir can be put in front of the command. A test
    // therefore names just the command and its options, and the run works on the scratch board.
    words.insert(words.begin(), {"--dir", board.path().string()});
    // Output and errors are captured apart, because many tests check that a warning went to err,
    // or that err stayed empty, while the command still returned 0.
    std::ostringstream out, err;
    const int code = vxsetup::RunVxsetup(words, out, err);
    return {code, out.str(), err.str()};
  }
  // Shorthand for files add. Options in more go after the description, so Add(f, d, {"--level",
  // "20"}) runs files add f --desc d --level 20.
  Result Add(const std::string& file, const std::string& description,
             std::vector<std::string> more = {}) {
    std::vector<std::string> words = {"files", "add", file, "--desc", description};
    words.insert(words.end(), more.begin(), more.end());
    return Run(words);
  }
  // Reads the catalogue from disk on each call, so a test that changes the board again has to call
  // it again. An empty file gives an empty list.
  std::vector<CatalogueEntry> Records() const {
    const std::string bytes = board.Read("filebase.dat");
    std::vector<CatalogueEntry> records;
    // The condition asks for a whole record, so a partial one at the end is passed over. With
    // 115-byte records, a 231-byte file gives the records at 0 and 115 and leaves the last byte
    // alone.
    for (std::size_t at = 0; at + CATALOGUE_RECORD_SIZE <= bytes.size();
         at += CATALOGUE_RECORD_SIZE) {
      records.push_back(
          DecodeCatalogueRecord(std::string_view(bytes).substr(at, CATALOGUE_RECORD_SIZE)));
    }
    return records;
  }
  // Decoded fields keep the blanks that pad them to their fixed width, so names and descriptions
  // are cut here before they are compared. For a text of blanks alone find_last_not_of gives npos,
  // and npos + 1 wraps to 0, so the result is empty.
  static std::string Trim(const std::string& text) {
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // A board with n catalogue entries named F1..Fn.
  void FillCatalogue(int n) {
    std::string bytes;
    for (int i = 1; i <= n; ++i) {
      // The download count equals the entry's first position, which lets later checks tell whether
      // a count travelled with its entry after a set, a move or a remove.
      CatalogueEntry entry;
      entry.fileName = "F" + std::to_string(i);
      entry.description = "file " + std::to_string(i);
      entry.securityText = "0";
      entry.downloadCount = static_cast<int16_t>(i);
      bytes += EncodeCatalogueRecord(entry);
      // Each entry also gets a file of its name on the board, so that the catalogue does not name
      // files that are missing.
      board.Write("F" + std::to_string(i), "x");
    }
    // Written in one go, so an earlier catalogue is replaced and not extended. A test may call
    // this after it has already added entries.
    board.Write("filebase.dat", bytes);
  }

  // Declared in the fixture, so the directory lasts for the whole test body and several runs can
  // build on one another.
  ScratchDir board;
};

// The screen sources from the source tree, whose path the build passes in as VERDAX_SOURCE_DIR.
// The init tests thus scramble the real screens and not made-up ones.
const std::string kScreens = std::string(VERDAX_SOURCE_DIR) + "/screens";

TEST_F(VxsetupTest, InitMakesAWorkingBoardAndRefusesASecondTime) {
  const Result made = Run({"init", "--screens", kScreens, "--bbs", "Night Owl", "--sysop",
                           "Pat Sysop"});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(board.Read("VERDAX.CFG"),
            "GENERIC\r\n.\r\nN\r\n0\r\n0\r\n0\r\nverdax-sz\r\nPat Sysop\r\nNight Owl\r\n.\r\n");
  EXPECT_TRUE(board.Exists("filebase.dat"));
  // Existence is checked separately above, since an empty catalogue has to be a real file of zero
  // bytes and not a missing one.
  EXPECT_EQ(board.Read("filebase.dat"), "");
  // The door's screens unscramble, with the door's own key, to their sources.
  const struct {
    // The name the door reads on the board, and the source it was made from.
    const char *target, *source;
  } screens[] = {{"mx010.001", "opening.ans"},
                 {"mx020.002", "opening.rip"},
                 {"mx030.003", "help.ans"},
                 {"mx040.004", "help.rip"}};
  for (const auto& screen : screens) {
    // Opened in binary so that CRLF pairs and high bytes arrive unchanged. The comparison below is
    // byte for byte.
    std::ifstream in(kScreens + "/" + screen.source, std::ios::binary);
    const std::string plain((std::istreambuf_iterator<char>(in)), {});
    // A source that could not be opened would read as an empty string, so the loop stops here
    // rather than compare the board's screen with nothing.
    ASSERT_FALSE(plain.empty()) << screen.source;
    EXPECT_NE(board.Read(screen.target), plain) << screen.target << " is not scrambled";
    // Applying the same function with the same key a second time gives the plain text back, so no
    // separate unscramble call is needed.
    EXPECT_EQ(ScrambleBytes(board.Read(screen.target), ScreenFileKey()), plain) << screen.target;
  }
  for (const char* notice : {"secsorry.ans", "secsorry.rip", "forced.ans", "forced.rip"}) {
    EXPECT_TRUE(board.Exists(notice)) << notice;
  }
  // The names given are not asked for again; the drop directory still is.
  EXPECT_EQ(made.out.find("config set sysopName"), std::string::npos) << made.out;
  // init prints the config set commands that are still to be done. Both names were passed as
  // options, so neither may turn up among them.
  EXPECT_EQ(made.out.find("config set bbsName"), std::string::npos) << made.out;
  EXPECT_NE(made.out.find("config set dropFileDir"), std::string::npos) << made.out;

  // A board name given to init is warned about as config set would.
  ScratchDir other;
  // Run still passes --dir with the first board, which by now has a VERDAX.CFG. The result of 0
  // shows that the directory given after init wins over --dir.
  const Result longName = Run({"init", other.path().string(), "--screens", kScreens, "--bbs",
                               std::string(41, 'B')});
  // A name that is too long is a warning and not a refusal: the board is made all the same. The
  // limit is 40 characters, so 41 is the shortest name that warns.
  EXPECT_EQ(longName.code, 0) << longName.err;
  EXPECT_NE(longName.err.find("warning: bbsName is 41 characters"), std::string::npos)
      << longName.err;
  // The content is changed by hand first, so a second init that wrote its defaults again would
  // show up in the last check.
  board.Write("VERDAX.CFG", "WILDCAT\r\n");
  const Result again = Run({"init", "--screens", kScreens});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos);
  EXPECT_EQ(board.Read("VERDAX.CFG"), "WILDCAT\r\n");
}

TEST_F(VxsetupTest, ConfigSetChangesOneLineAndKeepsTheRest) {
  board.Write("VERDAX.CFG", "GENERIC\n.\nN\n");  // LF line ends, three lines
  // The setting is typed in lower case here and still finds bbsName, so setting names are matched
  // without regard to case.
  const Result set = Run({"config", "set", "bbsname", "The Board"});
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(board.Read("VERDAX.CFG"), "GENERIC\n.\nN\n\n\n\n\n\nThe Board\n");

  board.Write("VERDAX.CFG", "GENERIC\r\n.\r\nN\r\n0\r\n0\r\n0\r\nsz\r\nA B\r\nX\r\n.\r\nextra 11\r\n");
  ASSERT_EQ(Run({"config", "set", "protocolProgram", "verdax-sz"}).code, 0);
  EXPECT_EQ(board.Read("VERDAX.CFG"),
            "GENERIC\r\n.\r\nN\r\n0\r\n0\r\n0\r\nverdax-sz\r\nA B\r\nX\r\n.\r\nextra 11\r\n");

  const Result show = Run({"config", "show"});
  ASSERT_EQ(show.code, 0) << show.err;
  // show prints the line number in the file beside each name, so the protocol program is 7 and the
  // activity log directory is 10.
  EXPECT_NE(show.out.find("   7  protocolProgram     \"verdax-sz\""), std::string::npos)
      << show.out;
  EXPECT_NE(show.out.find("  10  activityLogDir      \".\""), std::string::npos) << show.out;
}

TEST_F(VxsetupTest, ConfigRefusesUnknownNamesLineBreaksAndAMissingFile) {
  EXPECT_EQ(Run({"config", "show"}).code, 1);  // no VERDAX.CFG yet
  // A file of one line is enough: both refusals below must leave it at that one line, without
  // padding it out to the setting's place.
  board.Write("VERDAX.CFG", "GENERIC\r\n");
  const Result unknown = Run({"config", "set", "baud", "2400"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("baudRate"), std::string::npos);  // the names are listed
  // The file holds one setting per line, so a value with a line break would push each later
  // setting down by one. It is refused with 1, as the command itself was well formed.
  EXPECT_EQ(Run({"config", "set", "bbsName", "two\nlines"}).code, 1);
  EXPECT_EQ(board.Read("VERDAX.CFG"), "GENERIC\r\n");
}

TEST(VxsetupSettingWarnings, WarnWhereTheDoorWouldMisreadAValue) {
  // Pairs of near misses, one on each side of the line the door draws. A trailing blank or a
  // changed case is enough for multiNode (Y passes, y and "Y " do not), while bbsType takes either
  // case but no trailing blank.
  const struct {
    const char* name;
    std::string value;
    bool warns;
  } cases[] = {
      {"multiNode", "Y", false},       {"multiNode", "Y ", true},
      {"multiNode", "y", true},        {"multiNode", "N", false},
      {"multiNode", "yes", true},      {"multiNode", "on", true},
      {"bbsType", "WILDCAT", false},   {"bbsType", "wildcat", false},
      {"bbsType", "WILDCAT ", true},   {"bbsType", "GENERIC", false},
      {"portAddressSetting", "2E8", false}, {"portAddressSetting", "0", false},
      {"portAddressSetting", "DIGI", false}, {"portAddressSetting", "2e8", true},
      {"portAddressSetting", "2E", true},   {"portAddressSetting", "3F8 ", true},
      {"irqSetting", "FOSSIL", false}, {"irqSetting", "5", false},
      {"irqSetting", "IRQ5", true},    {"baudRate", "38400", false},
      {"baudRate", "fast", true},      {"dropFileDir", "C:\\WC\\NODE", false},
      {"dropFileDir", "C:\\WC\\", true}, {"sysopName", "Pat Sysop ", true},
      {"protocolProgram", "dsz.exe", true},
      {"bbsName", std::string(40, 'B'), false},
      {"bbsName", std::string(41, 'B'), true},
  };
  for (const auto& c : cases) {
    // Just the presence of a warning is compared, not its text, so the wording can change without
    // touching this table.
    EXPECT_EQ(!vxsetup::SettingWarnings(c.name, c.value).empty(), c.warns)
        << c.name << " \"" << c.value << "\"";
  }
}

// The tail's port option against the port the door opens.
TEST(VxsetupPortOptionWarnings, WarnWhereTheTailNamesAnotherPortThanTheDoorOpens) {
  // The three settings have to be judged together. Taken alone, FOSSIL and 2E8 are each accepted
  // by the table of single settings above, but as a pair they warn.
  const struct {
    const char *bbsType, *irq, *address;
    bool warns;
  } cases[] = {
      {"GENERIC", "0", "0", false},       {"GENERIC", "FOSSIL", "0", false},
      {"GENERIC", "5", "2E8", false},     {"WILDCAT", "fossil", "digi", false},
      {"GENERIC", "FOSSIL", "DIGI", true}, {"GENERIC", "FOSSIL", "2E8", true},
      {"WILDCAT", "FOSSIL", "2E8", true}, {"GENERIC", "0", "2E8", true},
      {"GENERIC", "5", "DIGI", true},     {"GENERIC", "5", "2e8", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!vxsetup::PortOptionWarnings(c.bbsType, c.irq, c.address).empty(), c.warns)
        << c.bbsType << " " << c.irq << " " << c.address;
  }
  // The text quotes the option with the address first and the interrupt second, the reverse of the
  // order in which the function takes them. The size is asserted first because the next check
  // indexes the list.
  const std::vector<std::string> warning = vxsetup::PortOptionWarnings("GENERIC", "FOSSIL", "2E8");
  ASSERT_EQ(warning.size(), 1u);
  EXPECT_NE(warning[0].find("\"portx 2E8,FOSSIL\""), std::string::npos) << warning[0];
}

TEST_F(VxsetupTest, ConfigShowWarnsForAPortOptionThatNamesNoLink) {
  board.Write("VERDAX.CFG", "GENERIC\r\n.\r\nN\r\n0\r\nFOSSIL\r\nDIGI\r\nverdax-sz\r\n");
  const Result show = Run({"config", "show"});
  // The warning goes to err and the exit code stays 0, so a script that reads the settings from
  // out is not disturbed.
  EXPECT_EQ(show.code, 0);
  EXPECT_NE(show.err.find("\"portx DIGI,FOSSIL\""), std::string::npos) << show.err;
}

// Warnings that look at the board: each is a warning, never a refusal.
TEST_F(VxsetupTest, ConfigSetWarnsWhereTheDoorWouldNotFindWhatASettingNames) {
  board.Write("VERDAX.CFG", "GENERIC\r\n.\r\nN\r\n0\r\n0\r\n0\r\nverdax-sz\r\n");
  // The empty file is there for its directory: it makes drop/node1 exist for the cases below.
  board.Write("drop/node1/keep", "");
  board.Write("mysz", "#!/bin/sh\n");
  // owner_all includes the execute bit, which a file just written does not normally have. A
  // program that is to be run needs it.
  std::filesystem::permissions(board.path() / "mysz", std::filesystem::perms::owner_all);
  // The cases run in order against one VERDAX.CFG, so each starts from the settings the earlier
  // ones left. A reordered table changes that starting point.
  const struct {
    const char *name, *value, *warning;  // nullptr: no warning
  } cases[] = {
      {"dropFileDir", "drop/node1", nullptr},
      {"dropFileDir", "DROP\\NODE1", nullptr},  // case-blind, as the door looks
      {"dropFileDir", "drop/node2", "does not exist"},
      {"protocolProgram", "mysz", nullptr},     // in the board directory
      {"protocolProgram", "no-such-sz", "Not Fonud!"},
      {"protocolProgram", "./mysz", "is a path"},
      {"protocolProgram", "/nowhere/sz", "names no program"},
      {"multiNode", "yes", "the door keeps it off"},
  };
  for (const auto& c : cases) {
    const Result set = Run({"config", "set", c.name, c.value});
    EXPECT_EQ(set.code, 0) << c.name << " " << c.value << ": " << set.err;
    if (c.warning == nullptr) {
      // By the time mysz is set, dropFileDir still names the missing drop/node2, yet err must be
      // empty. config set thus warns about the setting it was given and leaves the others to
      // config show.
      EXPECT_EQ(set.err, "") << c.name << " " << c.value;
    } else {
      EXPECT_NE(set.err.find(std::string("warning: ") + c.name), std::string::npos) << set.err;
      EXPECT_NE(set.err.find(c.warning), std::string::npos) << set.err;
    }
  }
  EXPECT_NE(board.Read("VERDAX.CFG").find("yes"), std::string::npos);  // stored as given
  // show repeats them for the file as it is.
  const Result show = Run({"config", "show"});
  EXPECT_NE(show.err.find("the door keeps it off"), std::string::npos) << show.err;
  // A Wildcat board in multi-node mode appends the node number: DROP/NODE3.
  ASSERT_EQ(Run({"config", "set", "bbsType", "WILDCAT"}).code, 0);
  // Both settings are needed before the next step: drop/node does not exist by itself, and only
  // with a node number appended does it reach drop/node1.
  ASSERT_EQ(Run({"config", "set", "multiNode", "Y"}).code, 0);
  EXPECT_EQ(Run({"config", "set", "dropFileDir", "drop/node"}).err, "");
}

TEST_F(VxsetupTest, FilesAddWarnsForANameNoFileMatchesAndAddsIt) {
  // The file on disk is in lower case with a forward slash, while the catalogue names it in upper
  // case with a backslash. The first Add must find it across both differences and stay silent.
  board.Write("files/game.zip", "PK");
  board.Write("filebase.dat", "");
  const Result found = Add("FILES\\GAME.ZIP", "found case-blind");
  EXPECT_EQ(found.code, 0);
  EXPECT_EQ(found.err, "");
  const Result missing = Add("FILES\\NEWS.TXT", "not there yet");
  EXPECT_EQ(missing.code, 0) << missing.err;
  EXPECT_NE(missing.err.find("warning: no file matches FILES\\NEWS.TXT"), std::string::npos)
      << missing.err;
  EXPECT_NE(missing.err.find("NOT FONUD!"), std::string::npos) << missing.err;
  ASSERT_EQ(Records().size(), 2u);
  // The name is stored as it was typed, backslash included, and not turned into a host path.
  EXPECT_EQ(Trim(Records()[1].fileName), "FILES\\NEWS.TXT");
}

// The new file vxsetup makes beside the board's data is never written
// through a link put where it goes; the old file's permissions stay.
TEST_F(VxsetupTest, AFileIsReplacedNeverThroughALinkAtItsNewName) {
  // A second scratch directory stands for a place outside the board. Its file must not change,
  // whatever the board directory contains.
  ScratchDir outside;
  outside.Write("precious", "keep me\n");
  board.Write("FILES/GAME.ZIP", "PK");
  board.Write("filebase.dat", "");
  // Set to something other than the usual mode for a new file. A replacement that took the default
  // permissions would be caught by the check below.
  std::filesystem::permissions(board.path() / "filebase.dat", std::filesystem::perms(0640));
  // The name under which the replacement is first written holds the process number. vxsetup runs
  // inside this process, so getpid() gives the very name it will use.
  const std::string planted =
      (board.path() / (".filebase.dat.new-" + std::to_string(getpid()))).string();
  ASSERT_EQ(symlink((outside.path() / "precious").c_str(), planted.c_str()), 0);
  const Result added = Add("FILES\\GAME.ZIP", "A fine game");
  ASSERT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(outside.Read("precious"), "keep me\n");
  EXPECT_EQ(Records().size(), 1u);
  EXPECT_EQ(std::filesystem::status(board.path() / "filebase.dat").permissions(),
            std::filesystem::perms(0640));
  // symlink_status looks at the name itself and does not follow a link, so this holds only if
  // neither the planted link nor a leftover new file remains there.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(planted)));
}

TEST_F(VxsetupTest, FilesAddWritesTheDoorsRecordAndListShowsPageAndRow) {
  board.Write("FILES/GAME.ZIP", "PK");
  board.Write("filebase.dat", "");
  const Result added =
      Add("FILES\\GAME.ZIP", "A fine game", {"--level", "20", "--forced"});
  ASSERT_EQ(added.code, 0) << added.err;
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Trim(records[0].fileName), "FILES\\GAME.ZIP");
  EXPECT_EQ(Trim(records[0].description), "A fine game");
  // The level is kept in the record as text, so RequiredLevel is used to read it back as a number.
  EXPECT_EQ(RequiredLevel(records[0]), 20);
  EXPECT_EQ(records[0].forcedFlag, 'Y');

  // This replaces the catalogue with its single added entry by one of fourteen, just enough to
  // reach a second page.
  FillCatalogue(14);
  const Result list = Run({"files", "list"});
  ASSERT_EQ(list.code, 0) << list.err;
  // Entry 13 closes page 1 on row 17; entry 14 opens page 2 on row 5.
  EXPECT_NE(list.out.find("  13    1   17"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("  14    2    5"), std::string::npos) << list.out;
}

TEST_F(VxsetupTest, FilesRefusalsLeaveTheCatalogueAsItWas) {
  FillCatalogue(3);
  // The file exists so that a warning about a missing file cannot fill err and pass for the
  // refusal under test.
  board.Write("here.txt", "x");
  const std::string before = board.Read("filebase.dat");
  // The number limits are tried on both sides: 0 lies below the first entry, 4 lies just past the
  // three that exist, and 53 lies past what a catalogue can ever hold.
  const struct {
    const char* what;
    std::vector<std::string> words;
  } cases[] = {
      {"51-byte description", {"files", "add", "here.txt", "--desc", std::string(51, 'd')}},
      {"51-byte name", {"files", "add", std::string(51, 'n'), "--desc", "x"}},
      {"a pattern", {"files", "add", "*.txt", "--desc", "x"}},
      {"level not a number", {"files", "add", "here.txt", "--desc", "x", "--level", "high"}},
      {"entry 53", {"files", "set", "53", "--desc", "x"}},
      {"entry 0", {"files", "remove", "0"}},
      {"entry beyond the catalogue", {"files", "remove", "4"}},
      {"move to 53", {"files", "move", "1", "53"}},
      {"set without a change", {"files", "set", "1"}},
  };
  for (const auto& c : cases) {
    const Result result = Run(c.words);
    // Any code but 0 will do, since the cases mix words that cannot be parsed with values that are
    // refused. The unchanged file is what matters here.
    EXPECT_NE(result.code, 0) << c.what;
    EXPECT_FALSE(result.err.empty()) << c.what;
    EXPECT_EQ(board.Read("filebase.dat"), before) << c.what;
  }
  // Exactly 50 bytes fit.
  EXPECT_EQ(Add("here.txt", std::string(50, 'd')).code, 0);
}

TEST_F(VxsetupTest, ADamagedCatalogueIsReportedNotRewritten) {
  FillCatalogue(2);
  board.Write("here.txt", "x");
  // Two records make 230 bytes, so one more leaves a length that is no multiple of 115. That is
  // how the damage can be told from the size alone.
  const std::string damaged = board.Read("filebase.dat") + "z";  // 231 bytes
  board.Write("filebase.dat", damaged);
  // Reading commands are tried along with changing ones. Each must report the damage and leave the
  // odd byte in place, as repair is the command that may move it.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"files", "add", "here.txt", "--desc", "x"},
        std::vector<std::string>{"files", "remove", "1"},
        std::vector<std::string>{"files", "list"}, std::vector<std::string>{"stats"}}) {
    const Result result = Run(words);
    EXPECT_EQ(result.code, 1) << words[0] << " " << words[1];
    EXPECT_NE(result.err.find("damaged"), std::string::npos) << result.err;
    EXPECT_EQ(board.Read("filebase.dat"), damaged);
  }
}

// files list says the catalogue is damaged before its table; repair keeps
// the whole records and puts the bytes after them beside the file.
TEST_F(VxsetupTest, ADamagedCatalogueIsListedWithItsDamageFirstAndRepaired) {
  FillCatalogue(2);
  const std::string whole = board.Read("filebase.dat");
  board.Write("filebase.dat", whole + "stray");
  const Result listed = Run({"files", "list"});
  EXPECT_EQ(listed.code, 1);
  // rfind with a start of 0 can match only at the beginning, so this asks that the damage message
  // opens the error output. 235 is the 230 bytes of two records plus the five of "stray".
  EXPECT_EQ(listed.err.rfind("vxsetup: " + board.path().string() + "/filebase.dat is damaged: 235 "
                             "bytes",
                             0),
            0u)
      << listed.err;
  // The table still comes out although the exit code is 1, so the sysop can see which entries are
  // whole before repairing.
  EXPECT_NE(listed.out.find("   #  page row"), std::string::npos);

  const Result repaired = Run({"files", "repair"});
  EXPECT_EQ(repaired.code, 0) << repaired.err;
  EXPECT_NE(repaired.out.find("kept the 2 whole records (230 bytes); the 5 bytes after them are "
                              "in " + board.path().string() + "/filebase.dat.rest"),
            std::string::npos)
      << repaired.out;
  EXPECT_EQ(board.Read("filebase.dat"), whole);
  EXPECT_EQ(board.Read("filebase.dat.rest"), "stray");
  EXPECT_EQ(Run({"files", "list"}).code, 0);
  // On a whole file repair changes nothing and says so, which makes it harmless to run twice.
  EXPECT_NE(Run({"files", "repair"}).out.find("is whole (2 records): nothing to repair"),
            std::string::npos);

  board.Write("filebase.dat", whole + "again");  // a second repair keeps the first one's rest
  ASSERT_EQ(Run({"files", "repair"}).code, 0);
  EXPECT_EQ(board.Read("filebase.dat.rest"), "stray");
  // The name .rest is taken by the first repair, so the second uses .rest.2. Bytes set aside
  // earlier are never overwritten.
  EXPECT_EQ(board.Read("filebase.dat.rest.2"), "again");
}

TEST_F(VxsetupTest, FilesSetRemoveAndMoveKeepCounts) {
  FillCatalogue(4);
  ASSERT_EQ(Run({"files", "set", "2", "--desc", "second", "--level", "5", "--forced"}).code, 0);
  auto records = Records();
  EXPECT_EQ(Trim(records[1].description), "second");
  EXPECT_EQ(RequiredLevel(records[1]), 5);
  EXPECT_EQ(records[1].forcedFlag, 'Y');
  // The count was 2 from FillCatalogue. Changing the text, the level and the forced flag must not
  // reset it.
  EXPECT_EQ(records[1].downloadCount, 2);

  // A move takes the entry out and puts it in at the given position, so the ones between close up
  // by one. It does not swap the two.
  ASSERT_EQ(Run({"files", "move", "1", "4"}).code, 0);  // F2 F3 F4 F1
  ASSERT_EQ(Run({"files", "remove", "2"}).code, 0);     // F2 F4 F1
  records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(Trim(records[0].fileName), "F2");
  EXPECT_EQ(Trim(records[1].fileName), "F4");
  EXPECT_EQ(Trim(records[2].fileName), "F1");
  // F1 began as entry 1 with a count of 1 and is now entry 3. A count tied to the position instead
  // of the entry would read otherwise.
  EXPECT_EQ(records[2].downloadCount, 1);
}

TEST_F(VxsetupTest, AFullCatalogueTakesNoFiftyThirdEntry) {
  FillCatalogue(52);
  const std::string before = board.Read("filebase.dat");
  // F1 exists on the board and its description is short, so the full catalogue is the one reason
  // left for refusing it.
  const Result result = Add("F1", "one more");
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("full"), std::string::npos);
  EXPECT_EQ(board.Read("filebase.dat"), before);
}

TEST_F(VxsetupTest, ScrambleIsItsOwnInverseAndShowUnscrambles) {
  // An escape sequence, a user code, a CRLF and a long run of one high byte. All of it must come
  // back unchanged, so the file has to be handled as bytes and not as text.
  const std::string plain = "\x1b[1;37mHello @USER@\r\n" + std::string(5000, '\xcd');
  board.Write("screen.ans", plain);
  const std::string path = (board.path() / "screen.ans").string();
  ASSERT_EQ(Run({"scramble", path}).code, 0);
  // Compared with the library's own result for the whole file, which shows that the tool starts
  // the key at the first byte and neither adds nor drops anything.
  EXPECT_EQ(board.Read("screen.ans"), ScrambleBytes(plain, ScreenFileKey()));
  const Result shown = Run({"screens", "show", path});
  ASSERT_EQ(shown.code, 0);
  // The escape byte comes through as it is here: screens show hands out the screen itself, whereas
  // listings turn control bytes into visible text.
  EXPECT_EQ(shown.out, plain);
  ASSERT_EQ(Run({"scramble", path}).code, 0);
  EXPECT_EQ(board.Read("screen.ans"), plain);

  // A missing name among several changes none of them.
  const Result missing = Run({"scramble", path, (board.path() / "none.ans").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(board.Read("screen.ans"), plain);
}

TEST_F(VxsetupTest, ScreensBuildRefusesIncompleteSources) {
  ScratchDir sources;
  // Two of the four sources are present. opening.ans could be built on its own, so the last check
  // shows that nothing is written until all of them are there.
  sources.Write("opening.ans", "A");
  sources.Write("help.ans", "H");
  const Result result = Run({"screens", "build", sources.path().string()});
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("opening.rip"), std::string::npos);
  EXPECT_FALSE(board.Exists("mx010.001"));
}

TEST_F(VxsetupTest, ForcedListAndClear) {
  FillCatalogue(3);
  // The received list is a run of two-digit entry numbers, each followed by a dash: "01-03-"
  // stands for entries 1 and 3. The listing looks up their names in the catalogue.
  board.Write("forced.dat", EncodeForcedRecord({"JOHN SMITH", "01-03-"}) +
                                EncodeForcedRecord({"JANE DOE", "02-"}));
  const Result list = Run({"forced", "list"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("JOHN SMITH: 1 (F1) 3 (F3)"), std::string::npos) << list.out;

  ASSERT_EQ(Run({"forced", "clear", "JOHN SMITH"}).code, 0);
  const std::string bytes = board.Read("forced.dat");
  // Clearing empties the caller's list but keeps the record, so the file still holds two and the
  // second caller's stays where it was.
  ASSERT_EQ(bytes.size(), 2u * FORCED_RECORD_SIZE);
  EXPECT_EQ(DecodeForcedRecord(std::string_view(bytes).substr(0, FORCED_RECORD_SIZE)).receivedList,
            "");
  EXPECT_EQ(DecodeForcedRecord(std::string_view(bytes).substr(FORCED_RECORD_SIZE)).receivedList,
            "02-");

  EXPECT_EQ(Run({"forced", "clear", "john smith"}).code, 1);  // names match exactly
  EXPECT_EQ(board.Read("forced.dat"), bytes);
}

// who: each node's status file; one whose lock is free is shown as gone and
// removed with its screen file; a file of another form is left. A node is
// judged by its lock alone: its door's process may be one this machine (or
// pid namespace) does not have.
TEST_F(VxsetupTest, WhoShowsTheNodesAndClearsAGoneOne) {
  EXPECT_EQ(Run({"who"}).out, "nobody is in the door\n");
  // The lock is held for as long as this variable lives, that is, to the end of the test. Dropping
  // it before who runs would make node 10 look gone as well.
  const LockAttempt lock = TakeHostLockFile((board.path() / "verdax-node10.lock").string());
  ASSERT_NE(lock.held, nullptr);
  NodeStatusRecord live;
  live.process = {999'999'999, 1};  // no such process here
  live.node = "10";
  live.caller = "ANN CALLER";
  live.level = 20;
  live.since = "2001-01-02T04:30:12";  // not today: the date is shown too
  live.doing = "transfer: file 1 of 2, 512 of 900 bytes, 9000 cps";
  // A copy of the live record with the same process number. The two nodes differ in that nobody
  // holds a lock for node 2, so the process number cannot be what decides.
  NodeStatusRecord gone = live;
  gone.node = "2";
  // The escape byte is in the name so that the table can show it as a question mark. Printed raw,
  // this sequence would clear the sysop's screen.
  gone.caller = "EVE \x1b[2J";
  gone.doing = "page 3";
  board.Write("verdax-node10.status", EncodeNodeStatus(live));
  board.Write("verdax-node2.status", EncodeNodeStatus(gone));
  board.Write("verdax-node2.screen", "cells");
  board.Write("verdax-node3.status", "not mine");
  const Result who = Run({"who"});
  ASSERT_EQ(who.code, 0) << who.err;
  // Rows go by node number, so 10 comes after 3, where a sort by text would put it first. Node 10
  // shows a dash under LEFT because its record was given no time limit.
  const std::string expected =
      "NODE  CALLER                    LEVEL  SINCE     LEFT    DOING\n"
      "2     EVE ?[2J                  20     2001-01-02T04:30:12 "
      "        gone (its door, process " +
      std::to_string(live.process.pid) + ", no longer runs; status removed)\n"
      "3     verdax-node3.status is not a status file; left as it is\n"
      "10    ANN CALLER                20     2001-01-02T04:30:12 -       "
      "transfer: file 1 of 2, 512 of 900 bytes, 9000 cps\n";
  EXPECT_EQ(who.out, expected);
  EXPECT_FALSE(board.Exists("verdax-node2.status"));
  EXPECT_FALSE(board.Exists("verdax-node2.screen"));
  // who removes what it can read as the status of a node that has gone. A file it cannot read may
  // belong to something else and stays.
  EXPECT_TRUE(board.Exists("verdax-node3.status"));
  EXPECT_TRUE(board.Exists("verdax-node10.status"));
}

// A node locked in this user's runtime directory (its board read-only, or a
// FIFO where its lock goes) is shown from there; its minutes left are the
// door's own, whatever the wall clock did since; a status file that goes
// between the listing and the read (here a link that leads nowhere) is a
// node that ended, not a failure.
TEST_F(VxsetupTest, WhoFindsNodesWhereverTheirLockHoldsAndRidesOutRaces) {
  // The directory depends on XDG_RUNTIME_DIR, if set, and on the board's path. It is not part of
  // the scratch board, which is why the test removes it by hand at the end.
  const char* base = std::getenv("XDG_RUNTIME_DIR");
  const std::string runtime = RuntimeNodeDirectory(
      base ? std::optional<std::string>(base) : std::nullopt, board.path().string(), true);
  ASSERT_FALSE(runtime.empty());
  const LockAttempt lock = TakeHostLockFile(runtime + "/verdax-node4.lock");
  ASSERT_NE(lock.held, nullptr);
  NodeStatusRecord record;
  record.process = {4242, 1};
  record.node = "4";
  record.caller = "ANN CALLER";
  record.level = 20;
  record.since = "2001-01-02T04:30:12";
  record.doing = "page 2";
  record.endsAt = static_cast<int64_t>(std::time(nullptr)) + 89 * 60;  // the wall clock stepped back
  // The record holds 29 minutes by the steady clock, while the wall clock would give about 89. who
  // runs a moment later, with slightly less than 29 left, and must still print 29 and not 28.
  record.leftMs = 29 * 60'000;
  record.clockMs = MonotonicNowMs();
  // Steady clock readings can be compared only within one boot of the machine, so the record
  // carries the boot it was taken in.
  record.boot = HostBootId();
  ASSERT_TRUE(ReplaceNodeFile(runtime + "/verdax-node4.status", EncodeNodeStatus(record)));
  // A link to nowhere shows up in a directory listing but cannot be opened, which imitates a file
  // that is deleted between the two steps without needing a real race.
  ASSERT_EQ(symlink("/nonexistent/status", (board.path() / "verdax-node5.status").c_str()), 0);
  const Result who = Run({"who"});
  ASSERT_EQ(who.code, 0) << who.err;
  EXPECT_EQ(who.out,
            "NODE  CALLER                    LEVEL  SINCE     LEFT    DOING\n"
            "4     ANN CALLER                20     2001-01-02T04:30:12 29 min  page 2\n");
  // The table does not say where a node was found, so ReadNodes is called directly to check the
  // path. The tool is set up by hand here because RunVxsetup is bypassed.
  const std::vector<vxsetup::NodeReading> nodes = [&] {
    vxsetup::Tool tool{std::cout, std::cerr, std::cout};
    tool.boardDir = board.path().string();
    tool.environment = MakeHostEnvironment();
    // Must follow the line above, as it dereferences the environment that was just made.
    tool.files = MakeHostFileServices(*tool.environment, tool.boardDir);
    return vxsetup::ReadNodes(tool, false);
  }();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].statusPath, runtime + "/verdax-node4.status");
  EXPECT_FALSE(nodes[0].gone);
  std::filesystem::remove(runtime + "/verdax-node4.status");
  std::filesystem::remove(runtime + "/verdax-node4.lock");
  // remove deletes a directory only when it is empty and throws otherwise, so the status file and
  // the lock file have to go first.
  std::filesystem::remove(runtime);
}

// When each caller took each forced file, from verdax.log; other lines and
// lines that are no log lines are passed over.
TEST_F(VxsetupTest, ForcedListSaysWhenEachFileWasTaken) {
  FillCatalogue(3);
  // Longer than the name field in forced.dat, so the record holds a shortened name while the log
  // holds all 34 letters. The two have to be matched all the same.
  const std::string longName(34, 'L');
  board.Write("forced.dat", EncodeForcedRecord({"JOHN SMITH", "01-03-"}) +
                                EncodeForcedRecord({"JANE DOE", "02-"}) +
                                EncodeForcedRecord({longName, "03-"}));
  board.Write("verdax.log",
              "2026-12-20T10:00:00 node 1 \"JOHN SMITH\" start terminal=ANSI charset=cp437\n"
              "2026-12-20T10:01:00 node 1 \"JOHN SMITH\" forced taken F1 entry=1\n"
              "a torn line forced taken F2\n"
              "2026-12-21T11:00:00 node 2 \"JANE DOE\" forced taken F2 entry=2\n"
              "2026-12-22T12:00:00 node 1 \"JOHN SMITH\" forced taken F3 entry=3\n"
              "2026-12-22T12:30:00 node 3 \"" + longName + "\" forced taken F3 entry=3\n");
  const Result list = Run({"forced", "list"});
  ASSERT_EQ(list.code, 0) << list.err;
  // The lines for each caller must follow that caller's own heading. One search for the whole
  // block checks the order as well as the text.
  EXPECT_NE(list.out.find("JOHN SMITH: 1 (F1) 3 (F3)\n"
                          "  took F1 entry=1 at 2026-12-20T10:01:00 on node 1\n"
                          "  took F3 entry=3 at 2026-12-22T12:00:00 on node 1\n"
                          "JANE DOE: 2 (F2)\n"
                          "  took F2 entry=2 at 2026-12-21T11:00:00 on node 2\n"),
            std::string::npos)
      << list.out;
  // forced.dat keeps a name cut to its field; the log has it whole.
  EXPECT_NE(list.out.find("  took F3 entry=3 at 2026-12-22T12:30:00 on node 3\n"), std::string::npos)
      << list.out;
  EXPECT_EQ(list.out.find("torn"), std::string::npos);
}

// A caller's DOOR.SYS name reaches forced.dat as given; no command may hand
// its control bytes to the sysop's terminal.
TEST_F(VxsetupTest, ControlBytesFromTheBoardsFilesArePrintedVisibly) {
  // A title sequence, a clear screen, a DEL and a CSI in its UTF-8 form. The literal is split
  // before 31m because the hex escape would otherwise take the digits 3 and 1 into itself.
  const std::string hostile = "\x1b]0;owned\x07\x1b[2J\x7f\xc2\x9b" "31m";
  const std::string shown = "^[]0;owned^G^[[2J^?\\u009B31m";
  CatalogueEntry entry;
  entry.fileName = "F" + hostile;
  entry.description = "D" + hostile;
  entry.securityText = "0";
  board.Write("filebase.dat", EncodeCatalogueRecord(entry));
  board.Write("forced.dat", EncodeForcedRecord({"X" + hostile, "01-"}));
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"forced", "list"}, {"stats"}, {"files", "list"}}) {
    const Result result = Run(command);
    const std::string all = result.out + result.err;
    // find_first_of looks for any one of the four bytes, in either stream. The 0x9b also catches
    // the second byte of the UTF-8 form.
    EXPECT_EQ(all.find_first_of("\x1b\x07\x7f\x9b"), std::string::npos) << command[0];
    EXPECT_NE(all.find(shown), std::string::npos) << command[0] << ": " << all;
  }
}

// The C1 controls a UTF-8 terminal obeys (CSI, OSC...) are shown too: UTF-8
// encoded always, raw bytes where the output is UTF-8 (and CSI and OSC on
// any); UTF-8 text and, on other output, code page 437 letters pass.
TEST(VisibleTextTest, C1ControlsAreShownAsEscapes) {
  const struct {
    const char* text;
    // Expected where the output is UTF-8. Stray bytes from 0x80 to 0x9F are escaped, but the same
    // values inside a valid character pass: the 0x9f of \xc4\x9f belongs to a letter.
    const char* utf8;
    // Expected on other output. There 0x80 and 0x81 are letters and pass, while 0x9B and 0x9D are
    // still escaped because they begin control sequences.
    const char* other;
  } cases[] = {
      {"\xc2\x9b" "2J", "\\u009B2J", "\\u009B2J"},
      {"a\xc2\x80z\xc2\x9f", "a\\u0080z\\u009F", "a\\u0080z\\u009F"},
      {"\x9b" "2J\x9d", "\\x9B2J\\x9D", "\\x9B2J\\x9D"},  // CSI, OSC to an 8-bit console too
      {"\x80\x81", "\\x80\\x81", "\x80\x81"},           // CP437 \xc7, \xfc
      // Bidirectional marks, overrides and isolates would reorder the line.
      {"\xe2\x80\xaeRLO \xe2\x80\xaa\xe2\x80\xad", "?RLO ??", "?RLO ??"},
      {"\xe2\x81\xa6i\xe2\x81\xa9 \xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "?i? ???", "?i? ???"},
      {"\xc4\x9f \xc4\x80 \xc2\xa0", "\xc4\x9f \xc4\x80 \xc2\xa0", "\xc4\x9f \xc4\x80 \xc2\xa0"},
      {"\xe2\x94\x80 \xf0\x9f\x98\x80", "\xe2\x94\x80 \xf0\x9f\x98\x80",
       "\xe2\x94\x80 \xf0\x9f\x98\x80"},
      {"\xb3\xcd", "\xb3\xcd", "\xb3\xcd"},                 // CP437 box bytes stay
      {"\xe0\x80\x9b", "\xe0\\x80\\x9B", "\xe0\x80\\x9B"},  // overlong: no character
      {"\x1b[0m", "^[[0m", "^[[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vxsetup::VisibleText(c.text, true), c.utf8);
    EXPECT_EQ(vxsetup::VisibleText(c.text, false), c.other);
  }
  // A character split between two writes is judged whole.
  std::ostringstream target;
  {
    vxsetup::VisibleStream stream(target, true);
    stream << "x\xc2";
    stream << "\x9b" << "y\xc4" << "\x9f";
  }
  // Read after the block has ended, so the stream has been destroyed and holds nothing back any
  // longer.
  EXPECT_EQ(target.str(), "x\\u009By\xc4\x9f");

  // LC_ALL goes before LC_CTYPE, and that before LANG. An empty value counts as not set, so the
  // fourth case falls through to LANG. The plain C locale and no locale at all are taken as UTF-8.
  const struct {
    std::vector<std::pair<std::string, std::string>> variables;
    bool utf8;
  } locales[] = {
      {{{"LANG", "en_US.UTF-8"}}, true},
      {{{"LC_CTYPE", "C.utf8"}, {"LANG", "de_DE@euro"}}, true},
      {{{"LC_ALL", "en_US.ISO-8859-1"}, {"LANG", "en_US.UTF-8"}}, false},
      {{{"LC_ALL", ""}, {"LANG", "de_DE@euro"}}, false},
      {{{"LANG", "C"}}, true},
      {{}, true},
  };
  for (const auto& locale : locales) {
    // A new environment for each case, so a variable set by one cannot decide the next.
    MapEnvironment environment;
    for (const auto& [name, value] : locale.variables) environment.values[name] = value;
    EXPECT_EQ(vxsetup::OutputIsUtf8(environment), locale.utf8) << locale.variables.size();
  }
}

TEST_F(VxsetupTest, StatsAddsUpTheCounts) {
  FillCatalogue(3);  // counts 1, 2, 3
  const Result stats = Run({"stats"});
  ASSERT_EQ(stats.code, 0) << stats.err;
  // 1 + 2 + 3 = 6, the counts FillCatalogue gives its entries.
  EXPECT_NE(stats.out.find("total 6 download(s) over 3 entries"), std::string::npos)
      << stats.out;
}

TEST_F(VxsetupTest, EveryCommandHasHelpAndUnknownWordsAreRefused) {
  for (const char* command : {"init", "config", "files", "screens", "scramble", "forced",
                              "stats", "try"}) {
    // The command has no further words here, so asking for help must be noticed before missing
    // arguments are complained about.
    const Result help = Run({command, "--help"});
    EXPECT_EQ(help.code, 0) << command;
    EXPECT_NE(help.out.find("Usage: vxsetup"), std::string::npos) << command;
  }
  // The top-level help lists every command's options.
  const Result usage = Run({"--help"});
  for (const char* option : {"--bbs", "--sysop", "--screens", "--file NODE.CFG", "--desc",
                             "--level", "--forced", "--not-forced", "--rip", "--name",
                             "--print", "try"}) {
    EXPECT_NE(usage.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(Run({"frobnicate"}).code, 2);
  // A known command with an unknown option is a usage error as well. It returns 2 like an unknown
  // command, and the option is not silently ignored.
  EXPECT_EQ(Run({"files", "list", "--wide"}).code, 2);
}

// try --print: a scratch board beside the real one, with a local logon's
// DOOR.SYS; the board itself is left as it was.
TEST_F(VxsetupTest, TryMakesAScratchBoardWithALocalLogonAndLeavesTheBoardAlone) {
  // No --bbs is given, so init fills in its own board name. The copied settings are checked for it
  // further down.
  ASSERT_EQ(Run({"init", "--screens", kScreens, "--sysop", "Pat Sysop"}).code, 0);
  // A drop directory that does not exist is only warned about. try must put its own in its place,
  // or the door would look for DOOR.SYS there.
  ASSERT_EQ(Run({"config", "set", "dropFileDir", "/srv/nowhere/node1"}).code, 0);
  board.Write("FILES/GAME.ZIP", "PK");
  ASSERT_EQ(Add("FILES\\GAME.ZIP", "A game").code, 0);
  const std::string config = board.Read("VERDAX.CFG");
  const std::string catalogue = board.Read("filebase.dat");
  ScratchDir tmp;
  const char* oldTmp = std::getenv("TMPDIR");
  // Copied before setenv is called, since changing the variable may invalidate the pointer that
  // getenv returned. After that oldTmp serves only to tell whether the variable was set.
  const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
  setenv("TMPDIR", tmp.path().c_str(), 1);
  const Result tried = Run({"try", "--print", "--rip", "--level", "90", "--name", "Ann Caller"});
  // Restored before the first assertion that could leave the test, so a failure here does not send
  // later tests to a deleted directory.
  if (oldTmp != nullptr) setenv("TMPDIR", savedTmp.c_str(), 1); else unsetenv("TMPDIR");
  ASSERT_EQ(tried.code, 0) << tried.err;

  std::filesystem::path scratch;
  // TMPDIR was an empty directory of this test's own, so whatever is found there was made by try.
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) scratch = entry.path();
  ASSERT_FALSE(scratch.empty());
  EXPECT_NE(tried.out.find("cd '" + (scratch / "board").string() + "' && "), std::string::npos)
      << tried.out;
  EXPECT_NE(tried.out.find("VERDAX_LOCAL_DOWNLOADS='"), std::string::npos) << tried.out;
  // With --print the scratch board is left in place for the printed command to use, and the
  // message tells the sysop how to remove it afterwards.
  EXPECT_NE(tried.err.find("rm -rf"), std::string::npos);

  std::ifstream doorSys(scratch / "drop" / "DOOR.SYS", std::ios::binary);
  std::vector<std::string> lines;
  // getline drops the line feed but keeps the carriage return, which is why the expected lines end
  // in \r. That also checks that the file has CRLF line ends.
  for (std::string line; std::getline(doorSys, line);) lines.push_back(line);
  // The highest index used below is 19, so twenty lines are needed before any of them is looked
  // at.
  ASSERT_GE(lines.size(), 20u);
  EXPECT_EQ(lines[0], "COM0:\r");
  EXPECT_EQ(lines[9], "Ann Caller\r");
  EXPECT_EQ(lines[14], "90\r");
  EXPECT_EQ(lines[19], "RIP\r");
  std::ifstream copied(scratch / "board" / "VERDAX.CFG", std::ios::binary);
  std::vector<std::string> settings;
  for (std::string line; std::getline(copied, line);) settings.push_back(line);
  ASSERT_GE(settings.size(), 10u);
  EXPECT_EQ(settings[1], (scratch / "drop").string() + "\r");
  EXPECT_EQ(settings[8], "A Verdax Board\r");
  // The catalogue's files are reached through the board's own directories.
  EXPECT_TRUE(std::filesystem::is_regular_file(scratch / "board" / "FILES" / "GAME.ZIP"));
  // The catalogue must be a copy. If it were a link, a download counted in the scratch board would
  // be written into the real one.
  EXPECT_FALSE(std::filesystem::is_symlink(scratch / "board" / "filebase.dat"));
  EXPECT_EQ(board.Read("VERDAX.CFG"), config);
  EXPECT_EQ(board.Read("filebase.dat"), catalogue);
  EXPECT_FALSE(board.Exists("DOOR.SYS"));

  EXPECT_EQ(Run({"try", "--level", "high"}).code, 2);
}

}  // namespace
}  // namespace verdax
