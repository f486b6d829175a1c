// verdax --help, -h and --version answer at once, in a board or outside one,
// and read, create and change no file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "e2e_support.h"

namespace verdax::e2e {
namespace {

struct Answer {
  // Stays -1 until a run fills it, which no real exit code equals.
  int code = -1;
  std::string out;
};

// The door run with one word in directory, standard input closed off.
Answer RunDoorWord(const std::filesystem::path& directory, const std::string& word) {
  // exec puts the door in the shell's place, so the code returned is the door's own; 2>&1 folds
  // its standard error into the same text.
  const std::string command = "cd '" + directory.string() + "' && exec '" VERDAX_BINARY_DIR
                              "/verdax' " + word + " </dev/null 2>&1";
  const CommandResult result = RunShell(command);
  return Answer{result.code, result.output};
}

std::set<std::string> Listing(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    // A path with its size, directories counting as 0: a new, removed or resized entry alters the
    // set, but a rewrite of equal length does not. The set's ordering makes the walk's order
    // irrelevant.
    names.insert(entry.path().string() + " " +
                 std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
  }
  return names;
}

TEST(DoorOwnOptions, HelpAndVersionAnswerAndTouchNoFile) {
  Board empty;
  Board board;
  std::string problem;
  ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
  for (const Board* where : {&empty, &board}) {
    // Taken after vxsetup has filled the sample board, so only the three runs below can alter it.
    const auto before = Listing(where->path());
    for (const std::string word : {"--help", "-h"}) {
      const Answer help = RunDoorWord(where->path(), word);
      EXPECT_EQ(help.code, 0) << word;
      // rfind from position 0 can match only at the very start, so any warning printed ahead of
      // the usage fails here.
      EXPECT_EQ(help.out.rfind("Usage: verdax", 0), 0u) << help.out;
      EXPECT_NE(help.out.find("VERDAX_COM1"), std::string::npos) << help.out;
      EXPECT_NE(help.out.find("man verdax"), std::string::npos) << help.out;
    }
    const Answer version = RunDoorWord(where->path(), "--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "Calloway's Verdax  version 1.45\n");
    EXPECT_EQ(Listing(where->path()), before) << "a file was made or changed";
  }
}

}  // namespace
}  // namespace verdax::e2e
