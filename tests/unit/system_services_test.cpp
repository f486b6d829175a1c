/*
 * Pins down the number, rounding and text helpers and the path splitter, mostly through tables of
 * input and expected result. The helpers are called directly; only SplitPath needs a fixture,
 * because it fills in a missing drive or directory from the host's current one. Bad or oversized
 * input has a defined result throughout, so a changed row means changed behaviour for callers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/host_factories.h"
#include "system/system_services.h"
#include "test_support.h"

namespace verdax {
namespace {

struct NumberCase {
  const char* text;
  double value;
};

// Blanks, tabs and line ends are skipped even between digits, so "1 2" reads as 12. Reading stops
// at the first character that does not fit: "1.2.3" gives 1.2 and "7x1E3" gives 7. D and E both
// start an exponent, in either case, and one without digits is ignored. Text with no leading
// number reads as 0.
TEST(ReadNumber, FollowsTheNumberRule) {
  const NumberCase cases[] = {
      {"", 0},          {"abc", 0},        {"   ", 0},         {"-", 0},
      {".", 0},         {"E5", 0},         {"42", 42},         {"  42", 42},
      {"\t\n42", 42},   {"1 2", 12},       {"1\t2\n3", 123},   {"- 5", -5},
      {"+7", 7},        {"3.25", 3.25},    {".5", 0.5},        {"5.", 5},
      {"1.2.3", 1.2},   {"12abc", 12},     {"1,000", 1},       {"1E3", 1000},
      {"1e3", 1000},    {"2D2", 200},      {"2d-1", 0.2},      {"1.5E+2", 150},
      {"1E", 1},        {"1E+", 1},        {"1 E 2", 100},     {"7x1E3", 7},
      {"0042", 42},     {"-0.5", -0.5},    {"1E-400", 0},
  };
  for (const NumberCase& c : cases) {
    EXPECT_DOUBLE_EQ(ReadNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

// 1E999 is beyond the range of a double, yet the result must stay finite, very large and of the
// right sign, so that later rounding can clamp it.
TEST(ReadNumber, HugeExponentStaysFinite) {
  EXPECT_TRUE(std::isfinite(ReadNumber("1E999")));
  EXPECT_GT(ReadNumber("1E999"), 1e300);
  EXPECT_LT(ReadNumber("-1E999"), -1e300);
}

struct RoundCase {
  double value;
  int32_t expected;
};

// Ties go to the even neighbour: 1.5 and 2.5 both give 2. 32767.5 would round to 32768, so it is
// held at 32767, and NaN, which has no nearest integer, gives 0.
TEST(RoundToInt16, HalfToEvenAndClamped) {
  const RoundCase cases[] = {
      {0.5, 0},        {1.5, 2},         {2.5, 2},        {-0.5, 0},      {-1.5, -2},
      {-2.5, -2},      {2.4, 2},         {2.6, 3},        {-2.6, -3},     {32767, 32767},
      {32767.5, 32767}, {40000, 32767},  {-32768, -32768}, {-32769, -32768},
      {1e300, 32767},  {-1e300, -32768}, {NAN, 0},
  };
  for (const RoundCase& c : cases) {
    EXPECT_EQ(RoundToInt16(c.value), c.expected) << c.value;
  }
}

TEST(RoundToInt32, ClampsInsteadOfWrapping) {
  EXPECT_EQ(RoundToInt32(2.5), 2);
  EXPECT_EQ(RoundToInt32(3e9), INT32_MAX);
  EXPECT_EQ(RoundToInt32(-3e9), INT32_MIN);
}

// Twenty digits fit no integer type here, so the value must be clamped, not cut down to its low
// bits.
TEST(ReadInt16, LongNumbersDoNotOverflow) {
  EXPECT_EQ(ReadInt16("99999999999999999999"), 32767);
  EXPECT_EQ(ReadInt16("-99999999999999999999"), -32768);
  EXPECT_EQ(ReadInt16(" 1 0 "), 10);
  EXPECT_EQ(ReadInt32("123456789"), 123456789);
}

// The leading blank is the place of the sign; a minus takes it, so -3 has no blank in front.
TEST(ReportNumber, IsStrWithATrailingBlank) {
  EXPECT_EQ(ReportNumber(5), " 5 ");
  EXPECT_EQ(ReportNumber(0), " 0 ");
  EXPECT_EQ(ReportNumber(-3), "-3 ");
  EXPECT_EQ(ReportNumber(123456), " 123456 ");
}

// Codes are those of unsigned bytes: 0xC9 gives 201, where a signed char would give -55. That
// leaves -1 free to mean empty text. Only a to z change case; 0x82 and the brace just after z
// stay.
TEST(TextServices, FirstCharCodeAndUpperCase) {
  EXPECT_EQ(FirstCharCode(""), -1);
  EXPECT_EQ(FirstCharCode("A"), 65);
  EXPECT_EQ(FirstCharCode("\xC9x"), 201);
  EXPECT_EQ(UpperCase("abc xyz\x82{"), "ABC XYZ\x82{");
}

TEST(TextServices, TrimText) {
  using namespace std::string_literals;
  // Blanks and NULs go from both ends, but a tab stays and stops the trimming. The s suffix keeps
  // the NULs, at which a plain literal would end.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {" \0 \0"s, ""},
      {"  a b  ", "a b"},
      {"\0\0name\0"s, "name"},
      {"\tx\t", "\tx\t"},
      {" \tx\t ", "\tx\t"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(TrimText(text), trimmed);
}

struct WordCase {
  const char* text;
  const char* delimiters;
  // Positions count from 1, and NextWord moves them past the delimiter that ended the word.
  int position;
  const char* word;
  int nextPosition;
};

// In "a;b" the word at 1 ends at the delimiter in place 2, so the next position is 3; the last
// word leaves the position one past the text. Starts below 1 count as 1. Leading blanks belong to
// the word even when blank is a delimiter: "  a" is one word. Each character of the delimiter
// string ends a word by itself.
TEST(NextWord, Table) {
  const WordCase cases[] = {
      {"a;b", ";", 1, "a", 3},
      {"a;b", ";", 3, "b", 4},
      {";a", ";", 1, "", 2},
      {"ab", ";", 3, "", 3},
      {"ab", ";", 0, "ab", 3},
      {"ab", ";", -4, "ab", 3},
      {"  a b;c", ";", 1, "  a b", 7},
      {"  a b;c", " ", 1, "  a", 5},
      {"\t;x", ";", 1, "\t", 3},
      {"a;;b", ";", 3, "", 4},
      {"a,b;c", ",;", 3, "b", 5},
  };
  for (const WordCase& c : cases) {
    int position = c.position;
    EXPECT_EQ(NextWord(position, c.text, c.delimiters), c.word) << c.text << " @" << c.position;
    EXPECT_EQ(position, c.nextPosition) << c.text << " @" << c.position;
  }
}

TEST(NextWord, EmptyTextLeavesThePosition) {
  int position = 7;
  EXPECT_EQ(NextWord(position, "", ";"), "");
  EXPECT_EQ(position, 7);
}

// An empty word does not mean the end of the list, as the leading semicolon shows. Only a position
// beyond the text does: here 17 for 16 characters.
TEST(NextWord, WalksAPathList) {
  std::string list = ";C:\\BIN;D:\\TOOLS";
  int position = 1;
  EXPECT_EQ(NextWord(position, list, ";"), "");
  EXPECT_EQ(NextWord(position, list, ";"), "C:\\BIN");
  EXPECT_EQ(NextWord(position, list, ";"), "D:\\TOOLS");
  EXPECT_GT(position, static_cast<int>(list.size()));
}

// The door runs in <scratch>/bbs/door, drive D is <scratch>/bbs.
class SplitPathTest : public ::testing::Test {
 protected:
  SplitPathTest() {
    dir.Write("bbs/door/.keep", "");
    // The drive variables are set before the services are made. The floppy directory is never
    // created, and splitting A:X must work without it.
    env.values["VERDAX_DRIVE_D"] = (dir.path() / "bbs").string();
    env.values["VERDAX_DRIVE_A"] = (dir.path() / "floppy").string();
    files = MakeHostFileServices(env, (dir.path() / "bbs" / "door").string());
  }
  testing::ScratchDir dir;
  MapEnvironment env;
  std::unique_ptr<FileServices> files;
};

struct SplitCase {
  const char* full;
  const char* drive;
  const char* directory;
  const char* name;
  const char* extension;
};

TEST_F(SplitPathTest, Table) {
  const SplitCase cases[] = {
      {"C:\\FILES\\GAME.ZIP", "C:", "\\FILES\\", "GAME", ".ZIP"},
      {"GAME.ZIP", "D:", "\\door\\", "GAME", ".ZIP"},
      {"A:X", "A:", "\\", "X", ""},
      {"D:X", "D:", "\\door\\", "X", ""},
      {"FILES\\A.B.C", "D:", "FILES\\", "A", ".B.C"},
      {"\\ROOT.TXT", "D:", "\\", "ROOT", ".TXT"},
      {"/srv/bbs/files/game.zip", "D:", "/srv/bbs/files/", "game", ".zip"},
      {"files/sub\\x.txt", "D:", "files/sub\\", "x", ".txt"},
      {"C:\\DIR\\", "C:", "\\DIR\\", "", ""},
      {"NOEXT", "D:", "\\door\\", "NOEXT", ""},
  };
  for (const SplitCase& c : cases) {
    // Filled beforehand so that an output SplitPath fails to set shows up.
    std::string drive = "x", directory = "x", name = "x", extension = "x";
    SplitPath(*files, c.full, drive, directory, name, extension);
    EXPECT_EQ(drive, c.drive) << c.full;
    EXPECT_EQ(directory, c.directory) << c.full;
    EXPECT_EQ(name, c.name) << c.full;
    EXPECT_EQ(extension, c.extension) << c.full;
  }
}

// Empty input is not completed from the current drive and directory, unlike a bare name.
TEST_F(SplitPathTest, EmptyNameEmptiesEverything) {
  std::string drive = "x", directory = "x", name = "x", extension = "x";
  SplitPath(*files, "", drive, directory, name, extension);
  EXPECT_EQ(drive + directory + name + extension, "");
}

}  // namespace
}  // namespace verdax
