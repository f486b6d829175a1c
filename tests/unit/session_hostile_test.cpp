// Drop files, catalogues and screen files of hostile sizes and kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "catalogue/catalogue.h"
#include "session/drop_files.h"
#include "session/forced_steps.h"
#include "session/screens.h"
#include "session_fixture.h"

namespace verdax::testing {
namespace {

using SessionHostileTest = SessionTest;

TEST_F(SessionHostileTest, DoorSysOfOneLineOrTenThousand) {
  fake.dir.Write("ONE.SYS", "COM1:");
  ReadDoorSys(session, HostPath("ONE.SYS"));
  EXPECT_EQ(session.dropFiles.doorSysLines[1], "COM1:");
  EXPECT_EQ(session.caller.fullName, "");

  std::string many;
  for (int n = 1; n <= 10000; ++n) many += "line " + std::to_string(n) + "\r\n";
  fake.dir.Write("MANY.SYS", many);
  ReadDoorSys(session, HostPath("MANY.SYS"));
  EXPECT_EQ(session.caller.fullName, "line 10");
  EXPECT_EQ(session.dropFiles.doorSysLines[60], "line 60");
}

TEST_F(SessionHostileTest, CatalogueOfZeroOneAndTenThousandBytes) {
  for (size_t size : {0u, 1u, 10000u}) {
    SCOPED_TRACE(size);
    const std::string bytes(size, 'Y');
    fake.dir.Write("filebase.dat", bytes);
    Catalogue catalogue{};
    (void)LoadCatalogue(*fake.files, "filebase.dat", catalogue);
    const size_t whole = std::min<size_t>(size / CATALOGUE_RECORD_SIZE, CATALOGUE_ENTRIES);
    for (size_t n = 1; n <= whole; ++n) catalogue[n].markState = MARK_SELECTED;
    CountDownloads(*fake.files, "filebase.dat", catalogue);
    // Not whole records: nothing is read from the file, and not one byte changes.
    EXPECT_EQ(fake.dir.Read("filebase.dat"), bytes);
    EXPECT_EQ(catalogue[1].fileName, "");
  }
}

TEST_F(SessionHostileTest, ScreenFileThatCannotBeReadShowsNothingAndTheDoorGoesOn) {
  // A directory in place of the file: unreadable even to root, as CI runs.
  std::filesystem::create_directories(fake.dir.path() / "mx010.001");
  OpenLink();
  ShowScrambledScreen(session, "mx010.001", true, true);
  EXPECT_EQ(fake.link.sent, "");
  EXPECT_TRUE(std::filesystem::is_directory(fake.dir.path() / "mx010.001"));
}

// forced.dat kept under the door's DOS-style home directory: a write that
// fails names the file as the sysop finds it on this machine.
TEST_F(SessionHostileTest, AForcedRecordThatCannotBeWrittenIsNamedByItsHostPath) {
  std::string home = "C:" + HostPath("board") + "/";
  std::replace(home.begin(), home.end(), '/', '\\');
  fake.dir.Write("board/forced.dat/blocker", "");  // a directory where the file should be
  session.forcedFilePath = home + "forced.dat";
  session.forced.forcedActive = true;
  session.caller.fullName = "ANN CALLER";
  WriteForcedRecord(session);
  EXPECT_TRUE(OnScreen(" Can't write " + HostPath("board/forced.dat") + " - the forced"))
      << Screen();
  ASSERT_EQ(fake.console.standardError.size(), 1u);
  EXPECT_NE(fake.console.standardError[0].find("cannot write " + HostPath("board/forced.dat") +
                                               ": "),
            std::string::npos)
      << fake.console.standardError[0];
  EXPECT_EQ(Screen().find('\\'), std::string::npos) << Screen();
}

}  // namespace
}  // namespace verdax::testing
