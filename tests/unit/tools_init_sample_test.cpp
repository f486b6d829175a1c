// vxsetup init --sample: a board of one's own from the sample board, and the
// byte-order mark that makes the door misread a VERDAX.CFG.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "test_support.h"
#include "vxsetup/vxsetup.h"

namespace verdax {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Both paths come from a build-time macro naming the source tree, so the tests run against the
// real sample board and screens whatever the working directory.
const std::string kSample = std::string(VERDAX_SOURCE_DIR) + "/examples/board";
const std::string kScreens = std::string(VERDAX_SOURCE_DIR) + "/screens";

struct Result {
  int code;
  std::string out, err;
};

// Runs the tool inside the test process with string streams for its output. The words start at the
// first argument, with no program name in front.
Result Vxsetup(const std::vector<std::string>& words) {
  std::ostringstream out, err;
  const int code = vxsetup::RunVxsetup(words, out, err);
  return {code, out.str(), err.str()};
}

// Binary mode keeps CR LF pairs and record bytes as they are on disk. A file that cannot be opened
// reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(VxsetupInitSample, CopiesTheSampleBoardWithItsCatalogueAndScreens) {
  ScratchDir scratch;
  const fs::path target = scratch.path() / "my-board";
  const Result made = Vxsetup({"init", "--sample", target.string(), "--screens", kScreens});
  ASSERT_EQ(made.code, 0) << made.err;
  for (const char* name : {"VERDAX.CFG", "DOOR.SYS", "FILES/WELCOME.TXT", "rip/DOOR.SYS"})
    EXPECT_EQ(ReadAll(target / name), ReadAll(fs::path(kSample) / name)) << name;
  for (const char* name : {"mx010.001", "mx040.004", "secsorry.ans", "forced.rip"})
    EXPECT_TRUE(fs::exists(target / name)) << name;

  // One entry a line of catalogue.txt, as vxsetup files add writes it.
  const std::string bytes = ReadAll(target / "filebase.dat");
  // An empty file would also leave remainder 0; the count of 14 on the next check rules that out.
  ASSERT_EQ(bytes.size() % CATALOGUE_RECORD_SIZE, 0u);
  ASSERT_EQ(bytes.size() / CATALOGUE_RECORD_SIZE, 14u);
  const CatalogueEntry first = DecodeCatalogueRecord(std::string_view(bytes).substr(0, 115));
  // Only the first 17 characters, the length of the expected name, are compared, so whatever
  // follows in the field does not matter. The catalogue spells the path with a backslash, though
  // the copied file sits under FILES/.
  EXPECT_EQ(first.fileName.substr(0, 17), "FILES\\WELCOME.TXT");
  EXPECT_EQ(first.forcedFlag, 'Y');
  // Records count from 0, so the fourteenth and last starts at 13 record sizes.
  const CatalogueEntry last =
      DecodeCatalogueRecord(std::string_view(bytes).substr(13 * CATALOGUE_RECORD_SIZE, 115));
  EXPECT_EQ(last.securityText.substr(0, 2), "90");
  EXPECT_NE(made.out.find("cd " + target.string() + " && verdax"), std::string::npos) << made.out;
}

TEST(VxsetupInitSample, RefusesADirectoryWithFilesAndNamesItKeeps) {
  ScratchDir scratch;
  // The temporary stream closes at the end of this statement, so the text is on disk before init
  // looks at the directory.
  std::ofstream(scratch.path() / "mine.txt") << "the sysop's own";
  const Result full = Vxsetup({"init", "--sample", scratch.path().string(), "--screens", kScreens});
  EXPECT_EQ(full.code, 1);
  EXPECT_NE(full.err.find("is not a new or empty directory"), std::string::npos) << full.err;
  EXPECT_FALSE(fs::exists(scratch.path() / "VERDAX.CFG"));
  EXPECT_EQ(ReadAll(scratch.path() / "mine.txt"), "the sysop's own");

  // Here the directory is new, so the refusal comes from joining --bbs to --sample. It exits with
  // 2, not 1, and must leave no directory behind.
  const Result named = Vxsetup({"init", "--sample", (scratch.path() / "new").string(), "--bbs", "X"});
  EXPECT_EQ(named.code, 2);
  EXPECT_FALSE(fs::exists(scratch.path() / "new"));
}

// The door reads a byte-order mark as part of line 1: config show and config
// set say so, and set keeps the file's other bytes as they are.
TEST(VxsetupInitSample, ConfigWarnsOfAByteOrderMark) {
  ScratchDir board;
  const std::string dir = board.path().string();
  // The last hex escape stops at W, which is no hex digit; a first letter from A to F would be
  // taken into it.
  board.Write("VERDAX.CFG", "\xEF\xBB\xBFWILDCAT\r\n.\r\nN\r\n");
  const Result shown = Vxsetup({"--dir", dir, "config", "show"});
  // The mark is a warning on the error stream, so the exit code stays 0.
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_NE(shown.err.find("VERDAX.CFG starts with a UTF-8 byte-order mark (EF BB BF): the door "
                           "reads it as part of line 1"),
            std::string::npos)
      << shown.err;
  const Result set = Vxsetup({"--dir", dir, "config", "set", "multiNode", "Y"});
  EXPECT_EQ(set.code, 0) << set.err;
  EXPECT_NE(set.err.find("byte-order mark"), std::string::npos) << set.err;
  // Only the third line changes, N to Y; the mark and the CR LF ends survive.
  EXPECT_EQ(board.Read("VERDAX.CFG"), "\xEF\xBB\xBFWILDCAT\r\n.\r\nY\r\n");

  // The same settings without the mark must bring no warning.
  board.Write("VERDAX.CFG", "WILDCAT\r\n.\r\nN\r\n");
  EXPECT_EQ(Vxsetup({"--dir", dir, "config", "show"}).err.find("byte-order mark"), std::string::npos);
}

}  // namespace
}  // namespace verdax
