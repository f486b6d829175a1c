// catalogue/: filebase.dat's records and counts and forced.dat, taking what they need as arguments.
// The catalogue: filebase.dat's 115-byte records and the 53-slot table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace verdax {

inline constexpr int CATALOGUE_RECORD_SIZE = 115;
inline constexpr int CATALOGUE_ENTRIES = 52;
inline constexpr int ENTRIES_PER_PAGE = 13;
inline constexpr int PAGE_COUNT = 4;
inline constexpr int LIST_FIRST_ROW = 5;
inline constexpr int LIST_LAST_ROW = 17;

inline constexpr int16_t MARK_NONE = 0;
inline constexpr int16_t MARK_SELECTED = 1;
inline constexpr int16_t MARK_FORCED = 2;

// One record, fields as stored (text fields keep their padding).
struct CatalogueEntry {
  std::string fileName;      // 50 bytes
  std::string description;   // 50 bytes
  std::string securityText;  // 10 bytes
  char forcedFlag = ' ';     // 'Y' = forced
  int16_t downloadCount = 0;
  int16_t markState = MARK_NONE;
};

// Slots 0..52; slot n holds entry n, slot 0 stays empty.
using Catalogue = std::array<CatalogueEntry, CATALOGUE_ENTRIES + 1>;

struct FileInfo {
  std::string shownName, sizeText, dateText, countText;
};

// Record codec, shared with the setup tool.
[[nodiscard]] std::string EncodeCatalogueRecord(const CatalogueEntry& entry);
[[nodiscard]] CatalogueEntry DecodeCatalogueRecord(std::string_view record);  // 115 bytes

// Loads slots 1..52 (records past 52 ignored); a missing file is an empty catalogue;
// every loaded record's markState is recomputed and written back. Returns forcedActive.
// A file that is not a whole number of records (a hand edit, a copy cut
// short) has its records at unknown places: nothing is loaded from it and
// nothing written into it, and damagedSize (when given) gets its length;
// otherwise -1.
bool LoadCatalogue(FileServices& files, std::string_view fileName, Catalogue& catalogue,
                   int64_t* damagedSize = nullptr);
[[nodiscard]] inline bool WholeRecords(int64_t size) { return size % CATALOGUE_RECORD_SIZE == 0; }
// Raises the count of every marked slot 1..52 under an exclusive lock, in
// the record that names the slot's file now (the sysop may have renumbered
// the entries during the call; a file no record names is counted nowhere):
// each count is re-read from the file, raised, and only the count and mark
// fields are written back. The table's counts follow the file's. A file
// damaged meanwhile (not whole records) is not written: the counts stay in the table.
// Returns why a count could not be written ("" when all were).
std::string CountDownloads(FileServices& files, std::string_view fileName, Catalogue& catalogue);

[[nodiscard]] int16_t RequiredLevel(const CatalogueEntry& entry);
[[nodiscard]] bool EntryAllowed(const CatalogueEntry& entry, int16_t callerLevel);
[[nodiscard]] FileInfo LookUpFileInfo(FileServices& files, const Catalogue& catalogue,
                                      std::string_view name, int entryNumber);

}  // namespace verdax
