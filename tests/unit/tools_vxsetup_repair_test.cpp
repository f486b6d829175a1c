// vxsetup files repair on catalogues damaged as hand edits and cut copies
// damage them: the records are found again after the damage, and what the
// door loads afterwards is the sysop's entries, not shifted bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/host_factories.h"
#include "system/system_services.h"
#include "vxsetup_run.h"

namespace verdax {
namespace {

using testing::RunVxsetupOn;
using testing::ScratchDir;

constexpr int kEntries = 20;
constexpr std::size_t kRecord = CATALOGUE_RECORD_SIZE;

CatalogueEntry Original(int n) {
  CatalogueEntry entry;
  entry.fileName = "FILES/F" + std::to_string(n) + ".ZIP";
  entry.description = "file " + std::to_string(n) + " of the board";
  entry.securityText = std::to_string(n * 10);
  entry.forcedFlag = n == 3 ? 'Y' : ' ';
  entry.downloadCount = static_cast<int16_t>(n);
  return entry;
}

std::string Catalogue20() {
  std::string bytes;
  for (int n = 1; n <= kEntries; ++n) bytes += EncodeCatalogueRecord(Original(n));
  return bytes;
}

std::size_t At(int record, std::size_t field = 0) { return (record - 1) * kRecord + field; }

struct DamageCase {
  const char* what;
  std::string bytes;         // the damaged file
  int code;                  // repair's exit code
  std::vector<int> kept;     // the original entries, in order, the catalogue holds after
  std::map<int, std::string> descriptions;  // entries whose edited description is kept
  std::string rest;          // filebase.dat.rest ("" = none written)
  const char* said;          // a line repair prints
  bool written = true;       // false: the file is left as it was
};

std::vector<int> AllBut(std::vector<int> lost) {
  std::vector<int> kept;
  for (int n = 1; n <= kEntries; ++n) {
    if (std::find(lost.begin(), lost.end(), n) == lost.end()) kept.push_back(n);
  }
  return kept;
}

std::vector<DamageCase> Cases() {
  const std::string whole = Catalogue20();
  std::vector<DamageCase> cases;
  {  // "the " taken out of entry 5's description: a record of 111 bytes
    std::string bytes = whole;
    bytes.erase(At(5, 50 + 10), 4);
    cases.push_back({"a shortened description", bytes, 0, AllBut({}), {{5, "file 5 of board"}}, "",
                     "entry 5 (FILES/F5.ZIP): read again from bytes 460..570 (a record of 111 "
                     "bytes), its description of 15 bytes padded to its field"});
  }
  {  // "NEW! " put before entry 5's description
    std::string bytes = whole;
    bytes.insert(At(5, 50), "NEW! ");
    cases.push_back({"a lengthened description", bytes, 0, AllBut({}),
                     {{5, "NEW! file 5 of the board"}}, "", "entry 5 (FILES/F5.ZIP): read again"});
  }
  {  // both: the file is whole again, and every record after entry 5 was shifted
    std::string bytes = whole;
    bytes.insert(At(15, 50), "OLD ");
    bytes.erase(At(5, 50 + 10), 4);
    cases.push_back({"a shortened and a lengthened description", bytes, 0, AllBut({}),
                     {{5, "file 5 of board"}, {15, "OLD file 15 of the board"}}, "",
                     "repaired: the catalogue holds every entry that was there (20 entries)"});
  }
  {  // 30 bytes cut out from entry 7's padding to the name of entry 8
    std::string bytes = whole;
    bytes.erase(At(7, 90), 30);
    cases.push_back({"bytes cut out", bytes, 1, AllBut({7, 8}), {}, bytes.substr(At(7), 200),
                     "not repaired: 2 entries could not be restored (entries 7..8 (the first "
                     "FILES/F7.ZIP))"});
  }
  {  // 20 bytes of entry 7's description padding cut out: only its length changed
    std::string bytes = whole;
    bytes.erase(At(7, 75), 20);
    cases.push_back({"padding cut out", bytes, 0, AllBut({}), {}, "",
                     "entry 7 (FILES/F7.ZIP): read again from bytes 690..784"});
  }
  {  // an escape sequence put in between entries 9 and 10
    std::string bytes = whole;
    bytes.insert(At(10), "\x1b[2J\x07");
    cases.push_back({"bytes put in", bytes, 0, AllBut({}), {}, "\x1b[2J\x07",
                     "bytes 1035..1039 (5 bytes) are no record; in the rest"});
  }
  {  // bytes on both sides of entry 2: the window two bytes early reads as a
     // record too (its name starting "\x99z", a count of blanks), the true one is kept
    std::string bytes = whole;
    bytes.insert(At(3), "\x03\x04");
    bytes.insert(At(2), "\x01\x02\x99z");
    cases.push_back({"bytes put in around a record", bytes, 0, AllBut({}), {},
                     "\x01\x02\x99z\x03\x04", "bytes 115..118 (4 bytes) are no record"});
  }
  {  // a tab in entry 4's description: odd, but nothing is shifted
    std::string bytes = whole;
    bytes[At(4, 50 + 4)] = '\t';
    cases.push_back({"a whole file with an odd record", bytes, 1, AllBut({}),
                     {{4, "file\t4 of the board"}}, "",
                     "left as it is, as the door reads it: reading it otherwise would lose 1 entry",
                     false});
  }
  {  // a DOS editor's end-of-file mark and some noise after the last record
    const std::string garbage = std::string("\x1a\xff\xfe\x01", 4) + std::string(20, '\x02');
    cases.push_back({"garbage at the end", whole + garbage, 0, AllBut({}), {}, garbage,
                     "kept the 20 whole records (2300 bytes); the 24 bytes after them are in"});
  }
  {  // a copy cut short in the last record's description
    cases.push_back({"the last record cut short", whole.substr(0, whole.size() - 60), 1,
                     AllBut({20}), {}, whole.substr(At(20), kRecord - 60),
                     "not repaired: 1 entry could not be restored (entry 20 (FILES/F20.ZIP))"});
  }
  return cases;
}

TEST(VxsetupRepair, FindsTheRecordsAgainAndTheDoorLoadsOnlyTheSysopsEntries) {
  for (const DamageCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    ScratchDir board;
    board.Write("filebase.dat", c.bytes);
    const auto repaired = RunVxsetupOn(board, {"files", "repair"});
    EXPECT_EQ(repaired.code, c.code) << repaired.out << repaired.err;
    EXPECT_NE(repaired.out.find(c.said), std::string::npos) << repaired.out;
    const bool complete = c.kept.size() == static_cast<std::size_t>(kEntries);
    EXPECT_EQ(repaired.out.find("not repaired") == std::string::npos, complete) << repaired.out;
    if (!c.written) {
      EXPECT_EQ(board.Read("filebase.dat"), c.bytes);
    }
    EXPECT_EQ(board.Exists("filebase.dat.rest"), !c.rest.empty());
    if (!c.rest.empty()) {
      EXPECT_EQ(board.Read("filebase.dat.rest"), c.rest);
    }

    // What the door serves now.
    const auto environment = MakeHostEnvironment();
    const auto files = MakeHostFileServices(*environment, board.path().string());
    Catalogue catalogue;
    int64_t damaged = 0;
    const bool forcedActive = LoadCatalogue(*files, "filebase.dat", catalogue, &damaged);
    EXPECT_EQ(damaged, -1);
    EXPECT_TRUE(forcedActive);
    for (std::size_t slot = 1; slot <= CATALOGUE_ENTRIES; ++slot) {
      const CatalogueEntry& got = catalogue[slot];
      if (slot > c.kept.size()) {
        EXPECT_EQ(TrimText(got.fileName), "") << slot;
        continue;
      }
      const int n = c.kept[slot - 1];
      const CatalogueEntry want = Original(n);
      EXPECT_EQ(TrimText(got.fileName), want.fileName) << slot;
      const auto edited = c.descriptions.find(n);
      EXPECT_EQ(TrimText(got.description),
                edited != c.descriptions.end() ? edited->second : want.description)
          << slot;
      EXPECT_EQ(RequiredLevel(got), n * 10) << slot;
      EXPECT_EQ(got.forcedFlag, want.forcedFlag) << slot;
      EXPECT_EQ(got.downloadCount, n) << slot;
    }
    EXPECT_EQ(RunVxsetupOn(board, {"files", "repair"}).out.find("nothing to repair") !=
                  std::string::npos,
              c.written);
  }
}

// A description longer than its field keeps its first 50 bytes, says so,
// and the record as found goes into the rest.
TEST(VxsetupRepair, ADescriptionTooLongForItsFieldIsCutAndSaid) {
  std::string bytes = Catalogue20();
  const std::string longer(45, 'x');
  bytes.insert(At(2, 50), longer);  // 19 + 45 bytes of text
  ScratchDir board;
  board.Write("filebase.dat", bytes);
  const auto repaired = RunVxsetupOn(board, {"files", "repair"});
  EXPECT_EQ(repaired.code, 0) << repaired.out << repaired.err;
  EXPECT_NE(repaired.out.find("entry 2 (FILES/F2.ZIP): read again from bytes 115..274, its "
                              "description of 64 bytes cut to 50"),
            std::string::npos)
      << repaired.out;
  EXPECT_EQ(board.Read("filebase.dat.rest"), bytes.substr(At(2), kRecord + longer.size()));
  const std::string fixed = board.Read("filebase.dat");
  ASSERT_EQ(fixed.size(), kEntries * kRecord);
  EXPECT_EQ(DecodeCatalogueRecord(fixed.substr(At(2), kRecord)).description,
            (longer + "file 2 of the board").substr(0, 50));
}

}  // namespace
}  // namespace verdax
