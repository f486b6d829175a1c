// filebase.dat: the record codec, the load, the download counts and the file lookup.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "memory_host.h"
#include "system/system_services.h"
#include "test_support.h"

namespace verdax {
namespace {

using testing::FakeHost;

// Pads short text on the right and cuts long text, so the result is exactly `width` bytes and the
// fields after it keep their offsets.
std::string Field(const std::string& text, size_t width, char pad = ' ') {
  std::string field = text;
  field.resize(width, pad);
  return field;
}

// One record written out byte by byte, independent of the codec.
std::string Record(const std::string& name, const std::string& description,
                   const std::string& security, char flag, int16_t count, int16_t mark,
                   char pad = ' ') {
  // Low byte first. The unsigned cast keeps the shift free of sign bits: 258 gives the bytes 02
  // 01, and -3 gives FD FF.
  auto word = [](int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    return std::string{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
  };
  // The widths add up to 50 + 50 + 10 + 1 + 2 + 2 = 115 bytes. Description starts at offset 50,
  // security at 100, the flag at 110, the count at 111 and the mark at 113; tests below rely on
  // these numbers.
  return Field(name, 50, pad) + Field(description, 50, pad) + Field(security, 10, pad) + flag +
         word(count) + word(mark);
}

// Record n is FILEn.ZIP with a download count of n, so a count read back also tells which record
// it came from.
std::string Records(int count, char flag = ' ', int16_t mark = 0) {
  std::string bytes;
  for (int n = 1; n <= count; ++n)
    bytes += Record("FILE" + std::to_string(n) + ".ZIP", "entry " + std::to_string(n), "0", flag,
                    static_cast<int16_t>(n), mark);
  return bytes;
}

// Each test gets its own host directory and a blank catalogue. Record n of the file, counted from
// 1, loads into slot n, and slot 0 stays blank.
class CatalogueFileTest : public ::testing::Test {
 protected:
  FakeHost fake;
  Catalogue catalogue{};

  // The result says whether a forced entry is active, not whether the load worked: a readable file
  // with no forced record also gives false.
  bool Load() { return LoadCatalogue(*fake.files, "filebase.dat", catalogue); }
  std::string OnDisk() const { return fake.dir.Read("filebase.dat"); }
  // Takes a record number counted from 1. The view points into the temporary string from OnDisk(),
  // so decoding has to happen within this one expression.
  CatalogueEntry DiskRecord(int n) const {
    return DecodeCatalogueRecord(std::string_view(OnDisk()).substr(
        static_cast<size_t>(n - 1) * CATALOGUE_RECORD_SIZE, CATALOGUE_RECORD_SIZE));
  }
};

TEST(CatalogueRecordCodec, EncodesPaddedFieldsAndLittleEndianNumbers) {
  // 258 is 0x0102: its two bytes differ, so a codec that swapped them would fail here.
  CatalogueEntry entry{"GAME.ZIP", "A game", "5", 'Y', 258, MARK_FORCED};
  EXPECT_EQ(EncodeCatalogueRecord(entry), Record("GAME.ZIP", "A game", "5", 'Y', 258, 2));
  // 60 characters must be cut to 50; otherwise the security, flag, count and mark fields would all
  // move ten bytes along.
  entry.description = std::string(60, 'd');  // longer than its field: cut
  EXPECT_EQ(EncodeCatalogueRecord(entry).size(), 115u);
  EXPECT_EQ(EncodeCatalogueRecord(entry).substr(50, 50), std::string(50, 'd'));
}

TEST(CatalogueRecordCodec, DecodesFieldsAsStoredWithTheirPadding) {
  // Decoding interprets nothing: the NUL padding stays in the text, the small 'y' stays small and
  // the count keeps its sign. Trimming and the rule for forced files belong to later steps.
  const CatalogueEntry entry =
      DecodeCatalogueRecord(Record("GAME.ZIP", "Game", "7", 'y', -3, 1, '\0'));
  EXPECT_EQ(entry.fileName, Field("GAME.ZIP", 50, '\0'));
  EXPECT_EQ(entry.securityText, Field("7", 10, '\0'));
  EXPECT_EQ(entry.forcedFlag, 'y');
  EXPECT_EQ(entry.downloadCount, -3);
  EXPECT_EQ(entry.markState, 1);
}

TEST_F(CatalogueFileTest, MissingFileIsAnEmptyCatalogueAndNotMade) {
  EXPECT_FALSE(Load());
  EXPECT_FALSE(fake.dir.Exists("filebase.dat"));
  // The loop takes in slot 0 as well, which no record ever fills.
  for (const CatalogueEntry& entry : catalogue) {
    EXPECT_EQ(entry.fileName, "");
    EXPECT_EQ(entry.markState, MARK_NONE);
  }
}

TEST_F(CatalogueFileTest, OnlyCapitalYIsForcedAndStoredMarksAreRecomputed) {
  // All three records carry the same stored mark, so the different marks after the load can only
  // come from the flag.
  const std::string bytes = Record("A.ZIP", "a", "0", 'y', 4, MARK_SELECTED) +
                            Record("B.ZIP", "b", "0", 'Y', 5, MARK_SELECTED) +
                            Record("C.ZIP", "c", "0", ' ', 6, MARK_SELECTED);
  fake.dir.Write("filebase.dat", bytes);
  EXPECT_TRUE(Load());
  EXPECT_EQ(catalogue[1].markState, MARK_NONE);
  EXPECT_EQ(catalogue[2].markState, MARK_FORCED);
  EXPECT_EQ(catalogue[3].markState, MARK_NONE);
  // Only the mark fields changed on disk.
  EXPECT_EQ(OnDisk(), Record("A.ZIP", "a", "0", 'y', 4, MARK_NONE) +
                          Record("B.ZIP", "b", "0", 'Y', 5, MARK_FORCED) +
                          Record("C.ZIP", "c", "0", ' ', 6, MARK_NONE));
}

TEST_F(CatalogueFileTest, NoForcedEntryMeansForcedInactive) {
  fake.dir.Write("filebase.dat", Records(3));
  EXPECT_FALSE(Load());
}

TEST_F(CatalogueFileTest, TenRecordsLeaveTheOtherSlotsBlank) {
  fake.dir.Write("filebase.dat", Records(10));
  Load();
  EXPECT_EQ(TrimText(catalogue[10].fileName), "FILE10.ZIP");
  EXPECT_EQ(catalogue[10].downloadCount, 10);
  // Slot 0 has no record, 11 is the first slot past the data, 30 lies in the middle and 52 is the
  // last one that a record can fill.
  for (int n : {0, 11, 30, 52}) {
    EXPECT_EQ(catalogue[static_cast<size_t>(n)].fileName, "") << n;
    EXPECT_EQ(catalogue[static_cast<size_t>(n)].downloadCount, 0) << n;
  }
}

TEST_F(CatalogueFileTest, RecordsPast52AreLeftAlone) {
  // Records 53 and 54 hold stale marks: a load must not touch them.
  std::string bytes = Records(52) + Record("X53", "x", "0", 'Y', 53, 1) +
                      Record("X54", "x", "0", ' ', 54, 1);
  fake.dir.Write("filebase.dat", bytes);
  Load();
  EXPECT_EQ(TrimText(catalogue[52].fileName), "FILE52.ZIP");
  // Byte 52 * 115 = 5980 is where record 53 begins. Its capital Y would turn the stale mark into a
  // forced one if the load went that far.
  EXPECT_EQ(OnDisk().substr(52 * 115), bytes.substr(52 * 115));
}

// A file that is not whole records: every record after the damage is read
// at the wrong place (a level-100 forced file became a level-20 ordinary
// one). Nothing is loaded from it, and nothing written into it, not even a
// count raised later in the call.
TEST_F(CatalogueFileTest, DamagedFileIsNeitherServedNorWritten) {
  const std::string good = Record("FREE.ZIP", "free", "20", ' ', 1, 1) +
                           Record("SECRET.ZIP", "secret", "100", 'Y', 2, 1);
  // The undamaged text is 230 bytes, two whole records. The cases hold 231, 287, 200 and 240
  // bytes, none of them a multiple of 115, which is how the damage shows.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"one byte over", good + "\n"},
      {"every record shifted by a fragment before it", good.substr(60, 57) + good},
      {"cut short", good.substr(0, 200)},
      {"a hand edit that added a line", good.substr(0, 50) + "new text\r\n" + good.substr(50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.dir.Write("filebase.dat", c.bytes);
    // Starts at 0, which is neither a damaged file's size nor the -1 of a whole one, so the value
    // checked must have been set by the load.
    int64_t damagedSize = 0;
    EXPECT_FALSE(LoadCatalogue(*fake.files, "filebase.dat", catalogue, &damagedSize));
    EXPECT_EQ(damagedSize, static_cast<int64_t>(c.bytes.size()));
    for (const CatalogueEntry& entry : catalogue) EXPECT_EQ(entry.fileName, "");
    // With nothing marked, CountDownloads has nothing to do and returns an empty string. The mark
    // makes it go to the file and report the damage.
    catalogue[1].markState = MARK_SELECTED;
    EXPECT_NE(CountDownloads(*fake.files, "filebase.dat", catalogue).find("damaged"),
              std::string::npos);
    EXPECT_EQ(OnDisk(), c.bytes);
  }
  // The same catalogue loads normally once the file is whole again, and -1 then stands for no
  // damage.
  fake.dir.Write("filebase.dat", good);
  int64_t damagedSize = 0;
  EXPECT_TRUE(LoadCatalogue(*fake.files, "filebase.dat", catalogue, &damagedSize));
  EXPECT_EQ(damagedSize, -1);
}

TEST_F(CatalogueFileTest, ReadOnlyFileIsOfferedAsStoredAndLeftUnchanged) {
  // The stored marks disagree with the Y flags, so this load has marks to correct. It can do so
  // only in memory, and must still offer the entries.
  const std::string stored = Records(3, 'Y', MARK_SELECTED);
  fake.dir.Write("filebase.dat", stored);
  const auto path = fake.dir.path() / "filebase.dat";
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  // Root can write whatever the mode says, which would defeat the test. Append mode matters in
  // this probe: a plain open for output would empty the file where it succeeds.
  if (std::ofstream(path, std::ios::app)) GTEST_SKIP() << "running with rights that ignore file modes";
  EXPECT_TRUE(Load());
  EXPECT_EQ(TrimText(catalogue[3].fileName), "FILE3.ZIP");
  EXPECT_EQ(catalogue[3].markState, MARK_FORCED);
  EXPECT_EQ(OnDisk(), stored);
}

TEST(CatalogueLevels, SecurityTextIsReadByTheNumberRule) {
  // Spaces before the digits are skipped and reading stops at the first character that is not a
  // digit, so "12abc" gives 12. Text without digits, whether blanks, NULs or nothing, gives level
  // 0.
  const struct {
    std::string text;
    int16_t level;
  } cases[] = {
      {"         5", 5}, {"5         ", 5}, {"          ", 0},
      {std::string(10, '\0'), 0}, {"12abc", 12}, {"", 0},
  };
  for (const auto& c : cases) {
    CatalogueEntry entry;
    entry.securityText = c.text;
    EXPECT_EQ(RequiredLevel(entry), c.level) << '"' << c.text << '"';
  }
  CatalogueEntry five;
  five.securityText = "5";
  // The required level is a minimum that itself suffices: 5 and 6 pass, 4 does not.
  EXPECT_TRUE(EntryAllowed(five, 5));
  EXPECT_TRUE(EntryAllowed(five, 6));
  EXPECT_FALSE(EntryAllowed(five, 4));
}

TEST_F(CatalogueFileTest, CountsKeepAnotherWritersCountAndTheSysopsEdits) {
  fake.dir.Write("filebase.dat", Records(3));
  Load();
  catalogue[1].markState = MARK_SELECTED;
  catalogue[3].markState = MARK_SELECTED;
  catalogue[5].markState = MARK_SELECTED;  // a slot with no record
  // Meanwhile another node counted entry 1 up to 7 and the sysop edited entry 3.
  std::string edited = OnDisk();
  // Offset 0 is record 1 and offset 230, or 2 * 115, is record 3. Both replacements are 115 bytes
  // long, so record 2 stays in place.
  edited.replace(0, 115, Record("FILE1.ZIP", "entry 1", "0", ' ', 7, 0));
  edited.replace(230, 115, Record("FILE3.ZIP", "new words", "9", ' ', 3, 0));
  fake.dir.Write("filebase.dat", edited);

  // The count is raised from the value on disk, not the one loaded earlier. Entry 1 goes from 7 to
  // 8; adding to the loaded 1 would write 2 and lose the other node's downloads.
  CountDownloads(*fake.files, "filebase.dat", catalogue);
  EXPECT_EQ(DiskRecord(1).downloadCount, 8);
  EXPECT_EQ(DiskRecord(1).markState, MARK_SELECTED);
  EXPECT_EQ(DiskRecord(2).downloadCount, 2);
  EXPECT_EQ(TrimText(DiskRecord(3).description), "new words");
  EXPECT_EQ(TrimText(DiskRecord(3).securityText), "9");
  EXPECT_EQ(DiskRecord(3).downloadCount, 4);
  // Slot 5 is marked but has no record, so its count rises in memory only and the file must not
  // grow to make room for it.
  EXPECT_EQ(OnDisk().size(), 3u * 115);
  EXPECT_EQ(catalogue[1].downloadCount, 8);
  EXPECT_EQ(catalogue[3].downloadCount, 4);
  EXPECT_EQ(catalogue[5].downloadCount, 1);

  // The marks outlast the first call, so the same entries are counted again: 8 becomes 9 on disk,
  // and slot 5 goes from 1 to 2 in memory.
  CountDownloads(*fake.files, "filebase.dat", catalogue);  // a second good transfer
  EXPECT_EQ(DiskRecord(1).downloadCount, 9);
  EXPECT_EQ(catalogue[5].downloadCount, 2);
}

// The sysop renumbers the catalogue while a caller is on-line: the count
// goes to the record that still names the file sent, wherever it is now.
TEST_F(CatalogueFileTest, CountsFollowTheFileSentWhenTheSysopRenumbers) {
  // FILEn.ZIP starts with count n, so only FILE3.ZIP may differ, going from 3 to 4. After "files
  // remove 2" it sits in record 2, giving 1, 4, 4, where the last 4 is FILE4.ZIP's untouched
  // count.
  struct Case {
    const char* edit;
    std::vector<int> records;  // the FILEn.ZIP of each record after the edit
    std::vector<int16_t> counts;
  };
  const std::vector<Case> cases = {
      {"files remove 2", {1, 3, 4}, {1, 4, 4}},
      {"files move 3 1", {3, 1, 2, 4}, {4, 1, 2, 4}},
      {"files remove 3", {1, 2, 4}, {1, 2, 4}},  // the file sent is gone: no count
      {"files move 4 3", {1, 2, 4, 3}, {1, 2, 4, 4}},
  };
  for (const Case& c : cases) {
    fake.dir.Write("filebase.dat", Records(4));
    Load();
    // The slot is marked before the file is rewritten and is not loaded again, so the catalogue
    // still holds the old numbering when the count is made.
    catalogue[3].markState = MARK_SELECTED;  // FILE3.ZIP, count 3
    std::string edited;
    for (int n : c.records)
      edited += Record("FILE" + std::to_string(n) + ".ZIP", "entry " + std::to_string(n), "0",
                       ' ', static_cast<int16_t>(n), 0);
    fake.dir.Write("filebase.dat", edited);
    CountDownloads(*fake.files, "filebase.dat", catalogue);
    for (size_t r = 0; r < c.records.size(); ++r)
      EXPECT_EQ(DiskRecord(static_cast<int>(r) + 1).downloadCount, c.counts[r])
          << c.edit << ", record " << r + 1;
    EXPECT_EQ(OnDisk().size(), c.records.size() * 115) << c.edit;
  }
}

// A board the door may not write: the counts cannot be kept, and the
// download says why rather than letting them go unnoticed.
TEST_F(CatalogueFileTest, CountsThatCannotBeWrittenSayWhy) {
  fake.dir.Write("filebase.dat", Records(2));
  Load();
  // Wraps the host's real files, so writes can be made to fail by a switch while reads still see
  // the scratch directory.
  DiskFullFiles board(*fake.files);
  board.readOnly = true;
  EXPECT_EQ(CountDownloads(board, "filebase.dat", catalogue), "");  // nothing marked
  catalogue[2].markState = MARK_SELECTED;
  EXPECT_EQ(CountDownloads(board, "filebase.dat", catalogue), "Read-only file system");
  // The count in memory rises from 2 to 3 even though the write failed.
  EXPECT_EQ(catalogue[2].downloadCount, 3);
  EXPECT_EQ(OnDisk(), Records(2));
  board.readOnly = false;
  board.spaceLeft = 0;  // counts are written in place: a full disk takes them
  EXPECT_EQ(CountDownloads(board, "filebase.dat", catalogue), "");
  // The failed attempt left 2 on disk, and this one adds to that, so the result is 3 and not 4.
  EXPECT_EQ(DiskRecord(2).downloadCount, 3);
}

TEST_F(CatalogueFileTest, CountAtTheTopOfItsRangeDoesNotTurnNegative) {
  // 32767 is the largest value the 16-bit field holds. One more would wrap to -32768, so the count
  // stays where it is.
  fake.dir.Write("filebase.dat", Record("A", "a", "0", ' ', 32767, 0));
  Load();
  catalogue[1].markState = MARK_SELECTED;
  CountDownloads(*fake.files, "filebase.dat", catalogue);
  EXPECT_EQ(DiskRecord(1).downloadCount, 32767);
}

TEST_F(CatalogueFileTest, LookUpGivesNameSizeDateAndCount) {
  fake.dir.Write("GAME.ZIP", std::string(900, 'g'));
  fake.dir.Write("FILES/DEMO.ARJ", std::string(70000, 'd'));
  // Noon, so the local date is the 7th in any time zone within twelve hours.
  const std::chrono::sys_seconds noon =
      std::chrono::sys_days{std::chrono::year{1995} / 3 / 7} + std::chrono::hours(12);
  std::filesystem::last_write_time(fake.dir.path() / "GAME.ZIP",
                                   std::chrono::file_clock::from_sys(noon));
  // No filebase.dat is loaded here: the counts are set by hand, and the last argument of the
  // lookup picks the slot whose count is shown.
  catalogue[4].downloadCount = 12;
  catalogue[5].downloadCount = -3;

  // Padding spaces are trimmed before the file is looked for. The date comes out as month, day and
  // year without leading zeros.
  FileInfo info = LookUpFileInfo(*fake.files, catalogue, "  GAME.ZIP  ", 4);
  EXPECT_EQ(info.shownName, "GAME.ZIP");
  EXPECT_EQ(info.sizeText, "900");
  EXPECT_EQ(info.dateText, "3-7-1995");
  EXPECT_EQ(info.countText, "12");

  // The length of 16 is 14 characters and two NULs; without it the string would end at the first
  // NUL. The backslash path finds FILES/DEMO.ARJ, and only the last part is shown.
  info = LookUpFileInfo(*fake.files, catalogue, std::string("FILES\\DEMO.ARJ\0\0", 16), 5);
  EXPECT_EQ(info.shownName, "DEMO.ARJ");
  EXPECT_EQ(info.sizeText, "70000");
  EXPECT_EQ(info.countText, "-3");
}

TEST_F(CatalogueFileTest, LookUpOfNoFile) {
  catalogue[2].downloadCount = 6;
  for (const std::string name : {"NOSUCH.ZIP", "", "     "}) {
    // The count comes from the slot and not from the file, so it is still shown when the file is
    // missing or the name is blank.
    const FileInfo info = LookUpFileInfo(*fake.files, catalogue, name, 2);
    EXPECT_EQ(info.shownName, "NOT FONUD!") << name;
    EXPECT_EQ(info.sizeText, " N/A ");
    EXPECT_EQ(info.dateText, " N/A ");
    EXPECT_EQ(info.countText, "6");
  }
  // Records are numbered 1 to 52. Slot 0 names no record and 99 is past the end, so both must give
  // a count of 0 without reading outside the catalogue.
  EXPECT_EQ(LookUpFileInfo(*fake.files, catalogue, "X", 0).countText, "0");
  EXPECT_EQ(LookUpFileInfo(*fake.files, catalogue, "X", 99).countText, "0");
}

}  // namespace
}  // namespace verdax
