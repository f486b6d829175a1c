// The D command end to end on the fake host: the list file, the command
// tail, the good and bad results, and the start-up program check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host_factories.h"
#include "transfer/download.h"
#include "transfer_fixture.h"

namespace verdax {
namespace {

using testing::CatalogueLine;
using testing::TransferTest;

// Drives the download command, its port option and the start-up program check against the fake
// link, console, clock and runner of TransferTest. A download test writes a catalogue, marks
// entries and calls RunDownload; the runner's onRun hook stands in for the transfer program, and
// its return value is the exit status. The hook reads the list file with ReadHostFile during the
// run, because the file is removed afterwards. Results are then checked on the console rows, in
// the text sent to the caller and in the files of the scratch board.
std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// --- the port option ---

struct PortCase {
  // Becomes part of the test's name through PrintTo, so it may hold only letters, digits and
  // underscores.
  const char* name;
  const char* portAddressSetting;
  const char* irqSetting;
  // Used only when the address setting is exactly "0"; otherwise the address and IRQ make up the
  // option.
  const char* portDigit;
  const char* expected;
};

// The case's name, so test listings show it instead of the object's bytes.
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

// The IRQ loses its blanks but the address is kept as written. That is why "0 " does not count as
// zero and gives "portx 0 ,5", blank included.
const PortCase kPortCases[] = {
    {"AddressZeroUsesPortDigit", "0", "4", "2", "port 2"},
    {"AddressGivenUsesTrimmedIrq", "2F8", " 3 ", "2", "portx 2F8,3"},
    {"AddressKeptAsWritten", "3E8", "5", "1", "portx 3E8,5"},
    {"ZeroWithBlankIsAnAddress", "0 ", "5", "2", "portx 0 ,5"},
};

class PortOptionTest : public TransferTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortOptionTest, BuildsTheFirstWordGroup) {
  const PortCase& c = GetParam();
  session.config.portAddressSetting = c.portAddressSetting;
  session.config.irqSetting = c.irqSetting;
  session.caller.portDigit = c.portDigit;
  EXPECT_EQ(BuildPortOption(session), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Tails, PortOptionTest, ::testing::ValuesIn(kPortCases),
                         ::testing::PrintToStringParamName());

// --- RunDownload ---

class DownloadTest : public TransferTest {
 protected:
  DownloadTest() {
    fake.dir.Write("GAME.ZIP", std::string(900, 'g'));
    fake.dir.Write("TOOLS.ZIP", std::string(300, 't'));
    fake.dir.Write("bin/dsz", "#!/bin/sh\n");
    // The bare name has no extension to mark it as a program, so the file gets its execute
    // permission here.
    std::filesystem::permissions(fake.dir.path() / "bin/dsz",
                                 std::filesystem::perms::owner_all);
    // The search path holds only the scratch bin directory, so a dsz installed on the machine
    // cannot be picked up.
    fake.environment.values["PATH"] = Path("bin");
    // One key answers one RunDownload; a test that runs it again must queue another.
    fake.link.QueueInput("\r");  // the confirmation prompt
    fake.runner.onRun = [this](const ProgramRun& run) {
      // The list's path follows the last @ of the command tail and runs to its end.
      size_t at = run.tail.rfind('@');
      listSeen = at == std::string::npos ? "" : ReadHostFile(run.tail.substr(at + 1));
      return status;
    };
  }

  // Takes the path from the first recorded run. at() throws if nothing ran, so call it only after
  // a download that started the program.
  std::string ListPath() const {
    const std::string& tail = fake.runner.runs.at(0).tail;
    return tail.substr(tail.rfind('@') + 1);
  }

  // Read when the hook runs, not when it is set up, so a test may change it up to the call of
  // RunDownload.
  int16_t status = 0;
  std::string listSeen;
};

TEST_F(DownloadTest, ListHoldsHostPathsOfMarkedEntriesInOrder) {
  WriteCatalogue({{"  GAME.ZIP\0\0"}, {"UNUSED.ZIP"}, {"tools.zip"}, {"MISSING.ZIP"}});
  session.catalogue[1].markState = MARK_SELECTED;
  session.catalogue[3].markState = MARK_SELECTED;
  session.catalogue[4].markState = MARK_SELECTED;
  // Entry 9 lies past the four catalogue lines. Its mark still adds an empty line, the bare CRLF
  // at the end of the expected list.
  session.catalogue[9].markState = MARK_SELECTED;  // a blank slot
  RunDownload(session);
  ASSERT_EQ(fake.runner.runs.size(), 1u);
  // tools.zip is found case-blind as TOOLS.ZIP; a file not on the board is
  // left out, so the rest still goes.
  EXPECT_EQ(listSeen, Path("GAME.ZIP") + "\r\n" + Path("TOOLS.ZIP") + "\r\n\r\n");
}

TEST_F(DownloadTest, ListAndLogsShowTheCatalogueNameWhileTheProgramGetsTheHostPath) {
  // Lower case and a forward slash, where the catalogue says FILES\GAME.ZIP: the lookup must
  // bridge both.
  fake.dir.Write("files/game.zip", std::string(900, 'g'));
  // Written only so that the directory for the activity log exists.
  fake.dir.Write("wc/.keep", "");
  session.config.bbsType = "WILDCAT";
  session.config.activityLogDir = Path("wc");
  WriteCatalogue({{"FILES\\GAME.ZIP"}});
  session.catalogue[1].markState = MARK_SELECTED;
  RunDownload(session);
  EXPECT_EQ(listSeen, Path("files/game.zip") + "\r\n");
  // The caller sees the bare file name padded with blanks, without its directory.
  EXPECT_NE(fake.link.sent.find(" GAME.ZIP        "), std::string::npos) << fake.link.sent;
  EXPECT_EQ(fake.dir.Read("userlog.txt"), "ANN CALLER\r\nD/Led:GAME.ZIP  on:03-07-1995\r\n\r\n");
  EXPECT_EQ(fake.dir.Read("wc/ACTIVITY.001"),
            "      * File [GAME.ZIP] downloaded from Verdax+(tm)\r\n");
}

TEST_F(DownloadTest, TailNamesPortOptionsAndList) {
  WriteCatalogue({{"GAME.ZIP"}});
  session.catalogue[1].markState = MARK_SELECTED;
  RunDownload(session);
  ASSERT_EQ(fake.runner.runs.size(), 1u);
  const ProgramRun& run = fake.runner.runs[0];
  // The tail opens with the port option in its short form, then the protocol's options, then the
  // list after an @.
  EXPECT_EQ(run.tail, "port 2 pB1024 ha on sz @" + ListPath());
  EXPECT_EQ(std::filesystem::path(ListPath()).filename(), "tosend.lst");
  EXPECT_EQ(std::filesystem::path(ListPath()).parent_path(), fake.files->RunDirectory());
  EXPECT_EQ(fake.files->HostPath(run.path), (fake.dir.path() / "bin/dsz").string());
}

TEST_F(DownloadTest, GoodTransferLogsCountsAndNotesForcedFiles) {
  // The fields are the name, Y for a forced file, and the download count so far. A forced entry
  // needs no mark from the caller to be sent.
  WriteCatalogue({{"GAME.ZIP", 'Y', 4}, {"TOOLS.ZIP", ' ', 7}, {"OTHER.ZIP", ' ', 1}});
  ASSERT_EQ(session.catalogue[1].markState, MARK_FORCED);
  session.catalogue[2].markState = MARK_SELECTED;
  RunDownload(session);

  EXPECT_NE(fake.console.Row(21).find("Good Transfer..... Complete.!"), std::string::npos);
  // The caller's copy is placed by an ANSI cursor sequence, row 21 and column 3, followed by the
  // colour and the text.
  EXPECT_NE(fake.link.sent.find("\x1b[21;3H" + session.terminal.colours.colourBrightYellowOnBlue +
                                "Good Transfer..... Complete.!"),
            std::string::npos);
  // The result stays up for at least two seconds of the fake clock before the command goes on.
  EXPECT_GE(fake.clock.totalWaitedMs, 2000);
  EXPECT_EQ(fake.dir.Read("userlog.txt"),
            "ANN CALLER\r\nD/Led:GAME.ZIP  on:03-07-1995\r\n\r\n"
            "ANN CALLER\r\nD/Led:TOOLS.ZIP  on:03-07-1995\r\n\r\n");
  EXPECT_EQ(session.catalogue[1].markState, MARK_SELECTED);
  EXPECT_EQ(session.catalogue[2].markState, MARK_SELECTED);
  // Entry 1 is noted as two digits and a dash, "01-".
  EXPECT_NE(session.forced.receivedList.find("01-"), std::string::npos);
  // The forced record is written at the transfer, not left for the quit.
  EXPECT_EQ(fake.dir.Read("forced.dat"),
            EncodeForcedRecord({"ANN CALLER", "01-"}));
  // The counts go from 4 to 5 and from 7 to 8; OTHER.ZIP was neither forced nor marked and keeps
  // its 1.
  EXPECT_EQ(CountOnDisk(1), 5);
  EXPECT_EQ(CountOnDisk(2), 8);
  EXPECT_EQ(CountOnDisk(3), 1);
  EXPECT_FALSE(std::filesystem::exists(ListPath()));
}

TEST_F(DownloadTest, BadTransferChangesNothing) {
  status = 1;
  WriteCatalogue({{"GAME.ZIP", 'Y', 4}, {"TOOLS.ZIP", ' ', 7}});
  session.catalogue[2].markState = MARK_SELECTED;
  RunDownload(session);

  EXPECT_NE(fake.console.Row(23).find("BAD Transfer..... Incomplete.!"), std::string::npos);
  EXPECT_NE(fake.link.sent.find("\x1b[23;3H" + session.terminal.colours.colourBrightYellowOnRed +
                                "BAD Transfer..... Incomplete.!"),
            std::string::npos);
  EXPECT_EQ(fake.link.sent.find("Good Transfer"), std::string::npos);
  // A failure is held at least four seconds, twice the least pause asked of a good result.
  EXPECT_GE(fake.clock.totalWaitedMs, 4000);
  EXPECT_FALSE(fake.dir.Exists("userlog.txt"));
  // Still forced, since only a file that arrived is turned into a selected one.
  EXPECT_EQ(session.catalogue[1].markState, MARK_FORCED);
  EXPECT_EQ(session.catalogue[2].markState, MARK_SELECTED);
  EXPECT_EQ(CountOnDisk(1), 4);
  EXPECT_EQ(CountOnDisk(2), 7);
  // The list is removed after a failed run as well.
  EXPECT_FALSE(std::filesystem::exists(ListPath()));
}

// The caller hangs up the moment the last file arrives (the program ends
// well), or mid-transfer (the program ends on the SIGHUP): the result is
// handled as ever, and no pause is slept for a caller who is gone.
class HangUpDownloadTest : public DownloadTest, public ::testing::WithParamInterface<int16_t> {};

TEST_P(HangUpDownloadTest, ResultIsHandledWithoutAPause) {
  WriteCatalogue({{"GAME.ZIP", 'Y', 4}, {"TOOLS.ZIP", ' ', 7}});
  session.catalogue[2].markState = MARK_SELECTED;
  // No total wait can be -1, so the comparison below also fails if the program was never run.
  int64_t waitedWhenItEnded = -1;
  fake.runner.onRun = [this, &waitedWhenItEnded](const ProgramRun&) {
    fake.link.HangUp();
    // Taken as the program ends: pauses before the run are allowed, and the unchanged total shows
    // there were none after it.
    waitedWhenItEnded = fake.clock.totalWaitedMs;
    return GetParam();
  };
  RunDownload(session);
  EXPECT_EQ(fake.clock.totalWaitedMs, waitedWhenItEnded);
  if (GetParam() == 0) {
    EXPECT_EQ(fake.dir.Read("userlog.txt"),
              "ANN CALLER\r\nD/Led:GAME.ZIP  on:03-07-1995\r\n\r\n"
              "ANN CALLER\r\nD/Led:TOOLS.ZIP  on:03-07-1995\r\n\r\n");
    EXPECT_EQ(CountOnDisk(1), 5);
    EXPECT_EQ(CountOnDisk(2), 8);
    EXPECT_NE(session.forced.receivedList.find("01-"), std::string::npos);
    // The caller who hangs up now keeps the credit for the forced file.
    EXPECT_EQ(fake.dir.Read("forced.dat"), EncodeForcedRecord({"ANN CALLER", "01-"}));
  } else {
    EXPECT_FALSE(fake.dir.Exists("userlog.txt"));
    // Nothing was credited, so no forced record is written either.
    EXPECT_FALSE(fake.dir.Exists("forced.dat"));
    EXPECT_EQ(CountOnDisk(1), 4);
    EXPECT_EQ(session.forced.receivedList.find("01-"), std::string::npos);
  }
}

// 257 is 256 plus signal 1, SIGHUP: the status of a program ended by that signal.
INSTANTIATE_TEST_SUITE_P(Results, HangUpDownloadTest, ::testing::Values(0, 256 + 1));

// The program's progress lines go to the sysop's screen, on the row below
// the window, one at a time, then the result; the caller gets none of it.
TEST_F(DownloadTest, ProgressIsShownLocallyWithTheResult) {
  WriteCatalogue({{"GAME.ZIP"}});
  session.catalogue[1].markState = MARK_SELECTED;
  fake.runner.errorLines = {"Sending GAME.ZIP", "Sending GAME.ZIP: 512 of 900 bytes, 9000 cps"};
  std::string rowWhileRunning;
  // Replaces the fixture's hook, so the list is not read here. It runs after the error lines were
  // delivered and before the result is shown, which lets it catch the progress row.
  fake.runner.onRun = [&](const ProgramRun&) -> int16_t {
    rowWhileRunning = fake.console.Row(25);
    return status;
  };
  for (const int16_t result : {int16_t{0}, int16_t{1}}) {
    status = result;
    RunDownload(session);
    // The text takes 44 columns and 36 blanks fill the row to 80, so nothing of a longer line
    // before it stays visible.
    EXPECT_EQ(rowWhileRunning, "Sending GAME.ZIP: 512 of 900 bytes, 9000 cps" + std::string(36, ' '));
    const std::string shown = result == 0 ? "Transfer ended well: Sending GAME.ZIP: 512 of 900 bytes, 9000 cps"
                                          : "Transfer failed (code 1): Sending GAME.ZIP: 512 of 900 bytes, 9000 cps";
    EXPECT_EQ(fake.console.Row(25).substr(0, shown.size()), shown);
    EXPECT_EQ(fake.link.sent.find("Sending GAME.ZIP"), std::string::npos);
    // The blank matters: the caller's own "Good Transfer....." has a dot there and does not match.
    // The sent text builds up over both rounds, so the second check covers the first as well.
    EXPECT_EQ(fake.link.sent.find("Transfer "), std::string::npos);
    fake.link.QueueInput("\r");
  }
}

// A result longer than the row loses its boilerplate, then its start, never
// its end (the copy's directory, the names of files not sent).
TEST_F(DownloadTest, ALongResultKeepsItsEndOnRow25) {
  WriteCatalogue({{"GAME.ZIP"}});
  session.catalogue[1].markState = MARK_SELECTED;
  struct Case {
    int16_t status;
    std::string line, shown;
  };
  // 9 + 40 + 10 = 59 characters. With the 21 of "...1 files copied to " the last case fills the 80
  // columns exactly.
  const std::string longDirectory = "/srv/bbs/" + std::string(40, 'n') + "/downloads";
  // The first result in full would be 82 columns, two too many; without "Transfer" and the
  // program's name it is 68. The second drops from 88 to 74 in the same way. The third would still
  // be 109, so its start gives way to three dots.
  const Case cases[] = {
      {0, "dsz: a local logon: 2 of 2 files copied to /srv/bbs/downloads",
       "Ended well: a local logon: 2 of 2 files copied to /srv/bbs/downloads"},
      {74, "dsz: a local logon: 1 of 2 files copied to /srv/bbs/downloads",
       "Failed (code 74): a local logon: 1 of 2 files copied to /srv/bbs/downloads"},
      {0, "dsz: a local logon: 1 of 1 files copied to " + longDirectory,
       "...1 files copied to " + longDirectory},
  };
  for (const Case& c : cases) {
    status = c.status;
    fake.runner.errorLines = {c.line};
    RunDownload(session);
    const std::string row = fake.console.Row(25);
    EXPECT_EQ(row.substr(0, c.shown.size()), c.shown);
    // The remainder of the row must be blank, with nothing left of the previous case's result.
    EXPECT_EQ(row.find_first_not_of(' ', c.shown.size()), std::string::npos) << row;
    fake.link.QueueInput("\r");
  }
}

TEST_F(DownloadTest, MissingProgramIsABadTransfer) {
  fake.environment.values["PATH"] = Path("nowhere");
  WriteCatalogue({{"GAME.ZIP"}});
  session.catalogue[1].markState = MARK_SELECTED;
  RunDownload(session);
  EXPECT_TRUE(fake.runner.runs.empty());
  EXPECT_NE(fake.console.Row(23).find("BAD Transfer..... Incomplete.!"), std::string::npos);
  // Position 0 means the message starts in the row's first column.
  EXPECT_EQ(fake.console.Row(25).find("Transfer failed: dsz not found in the board directory or on PATH"), 0u);
  // The program never ran, so there is no exit code to report.
  EXPECT_EQ(fake.console.Row(25).find("code"), std::string::npos);
  EXPECT_EQ(CountOnDisk(1), 0);
}

// An empty list is no reason to stop: the program runs, its status 0 is shown as a good transfer,
// and no file is logged or counted.
TEST_F(DownloadTest, NothingMarkedStillRunsTheProgramWithAnEmptyList) {
  WriteCatalogue({{"GAME.ZIP", ' ', 3}});
  RunDownload(session);
  ASSERT_EQ(fake.runner.runs.size(), 1u);
  EXPECT_EQ(listSeen, "");
  EXPECT_NE(fake.console.Row(21).find("Good Transfer"), std::string::npos);
  EXPECT_FALSE(fake.dir.Exists("userlog.txt"));
  EXPECT_EQ(CountOnDisk(1), 3);
}

TEST_F(DownloadTest, RipCallerGetsTheTransferSceneBeforeTheList) {
  session.terminal.ripMode = true;
  WriteCatalogue({{"GAME.ZIP"}});
  session.catalogue[1].markState = MARK_SELECTED;
  RunDownload(session);
  // The sent text is kept in the order it went out, so a smaller position means sent earlier.
  size_t scene = fake.link.sent.find("!|1K|*|w0108261210|W00|Y00000100|");
  size_t heading = fake.link.sent.find(" FileName:");
  ASSERT_NE(scene, std::string::npos);
  ASSERT_NE(heading, std::string::npos);
  EXPECT_LT(scene, heading);
}

TEST_F(DownloadTest, NoRunDirectoryMeansABadTransferWithoutRunning) {
  // TMPDIR names a plain file, and no directory can be made beneath a file.
  fake.dir.Write("not-a-dir", "x");
  fake.environment.values["TMPDIR"] = Path("not-a-dir");
  // File services are made anew so that they work from the changed TMPDIR; the other fakes are
  // shared with the fixture.
  auto files = MakeHostFileServices(fake.environment, fake.dir.path().string());
  Host host{fake.link, fake.console, fake.clock, *files, fake.runner, fake.environment};
  // This session has none of the fixture's setup, so the colours, port address and program name
  // are filled in by hand.
  DoorSession lonely(host);
  BuildColourSet(lonely.terminal.colours);
  lonely.config.portAddressSetting = "0";
  lonely.config.protocolProgram = "dsz";
  RunDownload(lonely);
  EXPECT_TRUE(fake.runner.runs.empty());
  // The local screen gives the cause, while row 23 shows the same result as any other failed
  // transfer.
  EXPECT_NE(fake.console.ScreenText().find("Cannot write the transfer list"), std::string::npos);
  EXPECT_NE(fake.console.Row(23).find("BAD Transfer..... Incomplete.!"), std::string::npos);
}

// --- CheckProtocolProgram ---

class ProtocolCheckTest : public TransferTest {
 protected:
  // The search path is set but the directory starts without a program; each test puts in the file
  // it wants found.
  ProtocolCheckTest() { fake.environment.values["PATH"] = Path("bin"); }
  void Executable(const std::string& relative) {
    fake.dir.Write(relative, "#!/bin/sh\n");
    std::filesystem::permissions(fake.dir.path() / relative, std::filesystem::perms::owner_all);
  }
  std::string Screen() { return fake.console.ScreenText(); }
};

TEST_F(ProtocolCheckTest, BareExecutableOnPathIsFoundAndKept) {
  Executable("bin/dsz");
  CheckProtocolProgram(session);
  EXPECT_EQ(session.config.protocolProgram, "dsz");
  EXPECT_NE(Screen().find("dsz found.... contunuing....>"), std::string::npos);
  // A program that is found brings neither tune nor pause; both belong to the failure case.
  EXPECT_TRUE(fake.console.tones.empty());
  EXPECT_EQ(fake.clock.totalWaitedMs, 0);
}

TEST_F(ProtocolCheckTest, ComIsFoundAndTheBareNameKept) {
  fake.dir.Write("bin/DSZ.COM", "x");
  CheckProtocolProgram(session);
  EXPECT_EQ(session.config.protocolProgram, "dsz");
  EXPECT_NE(Screen().find("dsz found.... contunuing....>"), std::string::npos);
}

// An .EXE found through the bare name replaces the setting with its full path, unlike a .COM,
// which leaves the bare name.
TEST_F(ProtocolCheckTest, ExeOnlyOnPathBecomesItsFullPath) {
  fake.dir.Write("bin/dsz.EXE", "x");
  CheckProtocolProgram(session);
  const std::string& program = session.config.protocolProgram;
  EXPECT_NE(program, "dsz");
  EXPECT_NE(program.find(Path("bin")), std::string::npos);
  EXPECT_NE(Screen().find(program + " found.... contunuing....>"), std::string::npos);
  // Later runs use that path.
  fake.link.QueueInput("\r");
  // Nothing is marked, but the program is started all the same, which is enough to see which path
  // it is run from.
  RunDownload(session);
  ASSERT_EQ(fake.runner.runs.size(), 1u);
  EXPECT_EQ(fake.files->HostPath(fake.runner.runs[0].path),
            (fake.dir.path() / "bin/dsz.EXE").string());
}

// A name that already has its extension stays as typed, even though it is an .EXE.
TEST_F(ProtocolCheckTest, NameWithExtensionIsFoundAsGiven) {
  fake.dir.Write("bin/DSZ.EXE", "x");
  session.config.protocolProgram = "DSZ.EXE";
  CheckProtocolProgram(session);
  EXPECT_EQ(session.config.protocolProgram, "DSZ.EXE");
  EXPECT_NE(Screen().find("DSZ.EXE found.... contunuing....>"), std::string::npos);
}

TEST_F(ProtocolCheckTest, MissingProgramPlaysTunesAndPausesButGoesOn) {
  CheckProtocolProgram(session);
  // The setting is left alone, so the door carries on with the name it was given.
  EXPECT_EQ(session.config.protocolProgram, "dsz");
  EXPECT_NE(Screen().find("dsz Not Fonud!"), std::string::npos);
  EXPECT_FALSE(fake.console.tones.empty());
  EXPECT_GE(fake.clock.totalWaitedMs, 5000);
}

TEST_F(ProtocolCheckTest, EmptyNameIsNotFound) {
  // An empty name with .COM added would match this file, so the test fails if the name is not
  // refused before extensions are tried.
  Executable("bin/.COM");
  session.config.protocolProgram = "";
  CheckProtocolProgram(session);
  EXPECT_NE(Screen().find(" Not Fonud!"), std::string::npos);
}

}  // namespace
}  // namespace verdax
