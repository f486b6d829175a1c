/*
 * Runs SRCHPATH against real files in a scratch tree and compares the name it builds, not just
 * whether something was found. Tests lay out files with Make, set PATH in env, then call Search,
 * which passes both the file services and the environment. A hit in the door's own directory comes
 * back without a directory; a hit on PATH carries its entry in front; no hit gives an empty
 * string.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host_factories.h"
#include "system/program_search.h"
#include "test_support.h"

namespace verdax {
namespace {

namespace fs = std::filesystem;

// The door runs in <scratch>/door; PATH directories sit beside it.
class SearchTest : public ::testing::Test {
 protected:
  SearchTest() {
    // Writing a file creates the door directory, which must exist before the services start in it.
    dir.Write("door/.keep", "");
    files = MakeHostFileServices(env, Door());
  }
  std::string Door() const { return (dir.path() / "door").string(); }
  std::string Bin(const std::string& name) const { return (dir.path() / name).string(); }
  void Make(const std::string& relative, bool executable = false) {
    dir.Write(relative, "x");
    if (executable) {
      fs::permissions(dir.path() / relative, fs::perms::owner_exec, fs::perm_options::add);
    }
  }
  std::string Search(std::string_view name) { return SRCHPATH(*files, env, name); }

  testing::ScratchDir dir;
  MapEnvironment env;
  std::unique_ptr<FileServices> files;
};

// Even .BAT, the last extension tried, beats a .COM on PATH when it is in the current directory.
TEST_F(SearchTest, CurrentDirectoryWithAllExtensionsComesBeforePath) {
  env.values["PATH"] = Bin("bin1") + ":" + Bin("bin2");
  Make("bin1/PROG.COM");
  Make("door/PROG.BAT");
  EXPECT_EQ(Search("PROG"), "PROG.BAT");
}

TEST_F(SearchTest, ExtensionsInTheirOrder) {
  Make("door/PROG.BAT");
  Make("door/PROG.EXE");
  EXPECT_EQ(Search("PROG"), "PROG.EXE");
  Make("door/PROG.COM");
  EXPECT_EQ(Search("PROG"), "PROG.COM");
}

// The added extension stays upper case in the result although the file is sz.exe, since names
// match without regard to case.
TEST_F(SearchTest, BareExecutableFirst) {
  Make("door/sz");  // not executable: passed over
  Make("door/sz.exe");
  EXPECT_EQ(Search("sz"), "sz.EXE");
  fs::permissions(dir.path() / "door/sz", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(Search("sz"), "sz");
}

// Directory order outranks the kind of match: sz.exe in bin1 beats the bare executable in bin2.
TEST_F(SearchTest, PathEntriesInOrderWithABackslashAdded) {
  env.values["PATH"] = Bin("bin1") + ":" + Bin("bin2");
  Make("bin2/sz", true);
  EXPECT_EQ(Search("sz"), Bin("bin2") + "\\sz");
  Make("bin1/sz.exe");
  std::string found = Search("sz");
  EXPECT_EQ(found, Bin("bin1") + "\\sz.EXE");
  // The built form names the real file.
  EXPECT_EQ(files->HostPath(found), Bin("bin1") + "/sz.exe");
}

TEST_F(SearchTest, EntryEndingInASeparatorGetsNoOther) {
  env.values["PATH"] = Bin("bin1") + "/";
  Make("bin1/PROG.COM");
  EXPECT_EQ(Search("PROG"), Bin("bin1") + "/PROG.COM");
}

TEST_F(SearchTest, NameWithADotIsTriedOnlyAsGiven) {
  env.values["PATH"] = Bin("bin1") + ":" + Bin("bin2");
  Make("bin2/VERDAX.CFG");
  Make("bin1/VERDAX.CFG.COM");
  EXPECT_EQ(Search("VERDAX.CFG"), Bin("bin2") + "\\VERDAX.CFG");
  Make("door/verdax.cfg");
  EXPECT_EQ(Search("VERDAX.CFG"), "VERDAX.CFG");
}

TEST_F(SearchTest, PathUnsetSearchesOnlyTheCurrentDirectory) {
  Make("bin1/PROG.COM");
  EXPECT_EQ(Search("PROG"), "");
  Make("door/PROG.COM");
  EXPECT_EQ(Search("PROG"), "PROG.COM");
}

// The missing directory and the empty entry are passed over; b is relative to the door's
// directory.
TEST_F(SearchTest, ShortLastEntryAndMissingDirectories) {
  env.values["PATH"] = Bin("missing") + "::b";
  Make("door/b/X.COM");
  EXPECT_EQ(Search("X"), "b\\X.COM");
}

// Directories normally carry the execute bit, so tool shows that the bit alone makes no match.
TEST_F(SearchTest, DirectoriesDoNotMatch) {
  env.values["PATH"] = Bin("bin1");
  dir.Write("door/PROG.COM/.keep", "");
  dir.Write("door/tool/.keep", "");
  Make("bin1/PROG.COM");
  EXPECT_EQ(Search("PROG"), Bin("bin1") + "\\PROG.COM");
  EXPECT_EQ(Search("tool"), "");
}

}  // namespace
}  // namespace verdax
