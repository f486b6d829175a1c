// vxsetup files import on a directory of real archives made here by zip, 7z
// and tar, with a DESCRIPT.ION and a FILES.BBS beside them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "system/system_services.h"
#include "vxsetup_run.h"

namespace verdax {
namespace {

using testing::RunVxsetupOn;
using testing::ScratchDir;

// Runs a shell command in dir; the archivers must be installed.
void Shell(const ScratchDir& board, const std::string& dir, const std::string& command) {
  // The && keeps the command from running in some other directory when the cd fails, and the
  // single quotes let the scratch path hold spaces.
  const std::string line = "cd '" + (board.path() / dir).string() + "' && " + command +
                           " >/dev/null 2>&1";
  // A fatal assertion leaves only this helper: MakeFiles and the test carry on, so later
  // mismatches may just follow from an archiver that failed here.
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

std::vector<CatalogueEntry> Records(const ScratchDir& board) {
  const std::string bytes = board.Read("filebase.dat");
  std::vector<CatalogueEntry> records;
  // Records lie end to end with no header. The bound stops before a trailing piece shorter than a
  // record, so such a piece is not decoded or counted.
  for (std::size_t at = 0; at + CATALOGUE_RECORD_SIZE <= bytes.size(); at += CATALOGUE_RECORD_SIZE)
    records.push_back(DecodeCatalogueRecord(bytes.substr(at, CATALOGUE_RECORD_SIZE)));
  return records;
}

// A board whose FILES/ holds archives with and without a FILE_ID.DIZ, and
// files described only beside them.
void MakeFiles(const ScratchDir& board) {
  board.Write("filebase.dat", "");
  // The line breaks and indents must come out as single spaces and the final \x1a must vanish,
  // giving "Star Trader v2.1 The space trading game!".
  board.Write("FILES/packing/FILE_ID.DIZ", "Star Trader v2.1\r\n  The space\r\n  trading game!\r\n\x1a");
  board.Write("FILES/packing/TRADER.EXE", "MZ");
  Shell(board, "FILES/packing", "zip -q ../GAME.ZIP FILE_ID.DIZ TRADER.EXE");
  // Rewritten only after GAME.ZIP was packed, so that archive keeps the first text and TOOL.7Z
  // gets this one. It has 71 bytes, 21 more than the field holds.
  board.Write("FILES/packing/FILE_ID.DIZ",
              "A very long description of a tool that does very many things for sysops\r\n");
  Shell(board, "FILES/packing", "7z a -bd ../TOOL.7Z FILE_ID.DIZ TRADER.EXE");
  // Lower case and one folder down: the import has to find the description in DOCS.TGZ all the
  // same.
  board.Write("FILES/packing/docs/file_id.diz", "Docs, in a folder of the archive");
  Shell(board, "FILES/packing", "tar czf ../DOCS.TGZ docs");
  Shell(board, "FILES/packing", "zip -q ../BARE.ZIP TRADER.EXE");
  // The loose sources go, leaving their descriptions only inside the archives.
  Shell(board, "FILES", "rm -r packing");
  board.Write("FILES/notes.txt", "n");
  // Nothing can be unpacked from this one, so its description has to come from FILES.BBS.
  board.Write("FILES/OLD.ARJ", "not really an archive");
  board.Write("FILES/plain.dat", "p");
  // This file, the directory's own FILE_ID.DIZ and the two description lists are absent from the
  // expected entries: the import must pass over them.
  board.Write("FILES/.hidden", "h");
  board.Write("FILES/FILE_ID.DIZ", "the directory's own");
  // The text ends at \x04; what follows must not reach the description. The literal is split after
  // \xc2 because the 4 and D of "4DOS" would otherwise be read as more hex digits.
  board.Write("FILES/DESCRIPT.ION",
              "notes.txt Notes for the board\x04\xc2" "4DOS data\r\nBARE.ZIP From DESCRIPT.ION\r\n");
  // Covers a heading line, a bracketed counter to drop and a continuation line to join: OLD.ARJ
  // becomes "An old archive from 1994".
  board.Write("FILES/FILES.BBS",
              "--- Archives ---\r\nOLD.ARJ [03] An old archive\r\n            | from 1994\r\n"
              "BARE.ZIP Not this one: DESCRIPT.ION comes first\r\n");
}

TEST(VxsetupImport, AddsTheFilesInNameOrderWithTheirDescriptions) {
  ScratchDir board;
  MakeFiles(board);
  const auto imported = RunVxsetupOn(board, {"files", "import", "FILES/", "--level", "30"});
  ASSERT_EQ(imported.code, 0) << imported.out << imported.err;

  struct Expected {
    const char* name;
    const char* description;
    const char* said;
  };
  // The order ignores case: notes.txt stands between GAME.ZIP and OLD.ARJ, where plain byte order
  // would put it last.
  const Expected expected[] = {
      {"FILES/BARE.ZIP", "From DESCRIPT.ION", "\"From DESCRIPT.ION\" from DESCRIPT.ION"},
      {"FILES/DOCS.TGZ", "Docs, in a folder of the archive", "from FILE_ID.DIZ in the archive"},
      {"FILES/GAME.ZIP", "Star Trader v2.1 The space trading game!",
       "from FILE_ID.DIZ in the archive"},
      {"FILES/notes.txt", "Notes for the board", "from DESCRIPT.ION"},
      {"FILES/OLD.ARJ", "An old archive from 1994", "from FILES.BBS"},
      {"FILES/plain.dat", "", "no description found"},
      {"FILES/TOOL.7Z", "A very long description of a tool that does very m",
       "the description is cut to the field's 50 bytes (it had 71)"},
  };
  const auto records = Records(board);
  // Fatal, since the loop below indexes expected by the number of records.
  ASSERT_EQ(records.size(), std::size(expected)) << imported.out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(TrimText(records[i].fileName), expected[i].name);
    EXPECT_EQ(TrimText(records[i].description), expected[i].description) << expected[i].name;
    EXPECT_EQ(RequiredLevel(records[i]), 30);
    EXPECT_EQ(records[i].forcedFlag, ' ');
    // The first entry is shown on row 5 of page 1, so i = 6 gives entry 7 on row 11, as the dry
    // run below also says.
    const std::string line = "entry " + std::to_string(i + 1) + " (page 1, row " +
                             std::to_string(i + 5) + "): " + expected[i].name;
    EXPECT_NE(imported.out.find(line), std::string::npos) << line << "\n" << imported.out;
    EXPECT_NE(imported.out.find(expected[i].said), std::string::npos) << expected[i].said;
  }
  EXPECT_NE(imported.out.find("7 files added"), std::string::npos) << imported.out;

  // A second import finds them all there already.
  const std::string before = board.Read("filebase.dat");
  // Given without the trailing slash this time; the paths must still match the stored ones for the
  // files to count as present.
  const auto again = RunVxsetupOn(board, {"files", "import", "FILES"});
  EXPECT_EQ(again.code, 0);
  EXPECT_NE(again.out.find("already in the catalogue: FILES/BARE.ZIP, "), std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("0 files added"), std::string::npos) << again.out;
  EXPECT_EQ(board.Read("filebase.dat"), before);
}

TEST(VxsetupImport, ADryRunWritesNothingAndAFullCatalogueSaysWhatDidNotFit) {
  ScratchDir board;
  MakeFiles(board);
  const auto dry = RunVxsetupOn(board, {"files", "import", "FILES", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_NE(dry.out.find("would be entry 7 (page 1, row 11): FILES/TOOL.7Z"), std::string::npos)
      << dry.out;
  EXPECT_NE(dry.out.find("dry run: 7 files would be added; filebase.dat is unchanged"),
            std::string::npos);
  EXPECT_EQ(board.Read("filebase.dat"), "");

  std::string bytes;
  // Leaves two slots free: BARE.ZIP takes entry 51 and DOCS.TGZ entry 52. The other five are named
  // as not added and the exit code is 1, yet the two that fit are written.
  for (int n = 1; n <= CATALOGUE_ENTRIES - 2; ++n) {
    CatalogueEntry entry;
    entry.fileName = "F" + std::to_string(n);
    bytes += EncodeCatalogueRecord(entry);
  }
  board.Write("filebase.dat", bytes);
  const auto full = RunVxsetupOn(board, {"files", "import", "FILES"});
  EXPECT_EQ(full.code, 1);
  EXPECT_NE(full.out.find("entry 52 (page 4, row 17): FILES/DOCS.TGZ"), std::string::npos)
      << full.out;
  EXPECT_NE(full.out.find("not added, the catalogue is full (52 entries): FILES/GAME.ZIP, "
                          "FILES/notes.txt, FILES/OLD.ARJ, FILES/plain.dat, FILES/TOOL.7Z\n"),
            std::string::npos)
      << full.out;
  EXPECT_EQ(Records(board).size(), static_cast<std::size_t>(CATALOGUE_ENTRIES));

  EXPECT_EQ(RunVxsetupOn(board, {"files", "import", "NOWHERE"}).code, 1);
  // The board directory's own files (VERDAX.CFG, DOOR.SYS) are no files to offer.
  const auto itself = RunVxsetupOn(board, {"files", "import", "."});
  EXPECT_EQ(itself.code, 1);
  // An import that runs out of room exits with 1 too, so the message is what shows that the
  // directory was the reason.
  EXPECT_NE(itself.err.find("the board directory itself"), std::string::npos) << itself.err;
  EXPECT_EQ(RunVxsetupOn(board, {"files", "import", "FILES", "--level", "high"}).code, 1);
}

}  // namespace
}  // namespace verdax
