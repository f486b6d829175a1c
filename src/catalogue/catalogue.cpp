// filebase.dat: the 115-byte record codec, the load, the download counts and
// the file-information lookup.
#include "catalogue/catalogue.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "system/system_services.h"

namespace verdax {

namespace {

// Field offsets and widths inside one record.
constexpr int kNameOffset = 0, kNameWidth = 50;
constexpr int kDescriptionOffset = 50, kDescriptionWidth = 50;
constexpr int kSecurityOffset = 100, kSecurityWidth = 10;
constexpr int kForcedOffset = 110;
constexpr int kCountOffset = 111;
constexpr int kMarkOffset = 113;

std::string Padded(std::string_view text, int width) {
  std::string field(text.substr(0, static_cast<size_t>(width)));
  field.resize(static_cast<size_t>(width), ' ');
  return field;
}

std::string EncodeInt16(int16_t value) {
  const auto bits = static_cast<uint16_t>(value);
  return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

int16_t DecodeInt16(std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  const auto low = static_cast<uint8_t>(bytes[0]);
  const auto high = static_cast<uint8_t>(bytes[1]);
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

int64_t RecordOffset(int number) {
  return static_cast<int64_t>(number - 1) * CATALOGUE_RECORD_SIZE;
}

int16_t ComputedMark(const CatalogueEntry& entry) {
  return entry.forcedFlag == 'Y' ? MARK_FORCED : MARK_NONE;
}

// A count at the top of its 16 bits stays there rather than turning negative.
int16_t Raised(int16_t count) {
  return count == std::numeric_limits<int16_t>::max() ? count : static_cast<int16_t>(count + 1);
}

int RecordCount(LockedFile& file) {
  const int64_t records = file.Size() / CATALOGUE_RECORD_SIZE;
  return static_cast<int>(std::min<int64_t>(records, CATALOGUE_ENTRIES));
}

}  // namespace

std::string EncodeCatalogueRecord(const CatalogueEntry& entry) {
  std::string record;
  record.reserve(CATALOGUE_RECORD_SIZE);
  record += Padded(entry.fileName, kNameWidth);
  record += Padded(entry.description, kDescriptionWidth);
  record += Padded(entry.securityText, kSecurityWidth);
  record += entry.forcedFlag;
  record += EncodeInt16(entry.downloadCount);
  record += EncodeInt16(entry.markState);
  return record;
}

CatalogueEntry DecodeCatalogueRecord(std::string_view record) {
  // A short buffer reads as if NUL-padded to the record's length.
  std::string bytes(record.substr(0, CATALOGUE_RECORD_SIZE));
  bytes.resize(CATALOGUE_RECORD_SIZE, '\0');
  const std::string_view view(bytes);
  CatalogueEntry entry;
  entry.fileName = std::string(view.substr(kNameOffset, kNameWidth));
  entry.description = std::string(view.substr(kDescriptionOffset, kDescriptionWidth));
  entry.securityText = std::string(view.substr(kSecurityOffset, kSecurityWidth));
  entry.forcedFlag = view[kForcedOffset];
  entry.downloadCount = DecodeInt16(view.substr(kCountOffset, 2));
  entry.markState = DecodeInt16(view.substr(kMarkOffset, 2));
  return entry;
}

namespace {
// A catalogue the door may read but not write (a sysop's read-only file):
// the entries are offered as stored, with their marks computed in memory only.
bool LoadReadOnlyCatalogue(FileServices& files, std::string_view fileName, Catalogue& catalogue,
                           int64_t& damagedSize) {
  const std::optional<std::string> contents = files.ReadWholeFile(fileName);
  if (!contents) return false;  // an unreadable catalogue offers nothing; the door runs on
  if (!WholeRecords(static_cast<int64_t>(contents->size()))) {
    damagedSize = static_cast<int64_t>(contents->size());
    return false;
  }
  bool forcedActive = false;
  const size_t count = std::min<size_t>(contents->size() / CATALOGUE_RECORD_SIZE, CATALOGUE_ENTRIES);
  for (size_t r = 1; r <= count; ++r) {
    CatalogueEntry entry = DecodeCatalogueRecord(
        std::string_view(*contents).substr((r - 1) * CATALOGUE_RECORD_SIZE, CATALOGUE_RECORD_SIZE));
    entry.markState = ComputedMark(entry);
    if (entry.markState == MARK_FORCED) forcedActive = true;
    catalogue[r] = std::move(entry);
  }
  return forcedActive;
}
}  // namespace

bool LoadCatalogue(FileServices& files, std::string_view fileName, Catalogue& catalogue,
                   int64_t* damagedSize) {
  catalogue.fill(CatalogueEntry{});
  int64_t ignored = -1;
  int64_t& damaged = damagedSize != nullptr ? *damagedSize : ignored;
  damaged = -1;
  // A missing catalogue is an empty one; the door makes no file of it (it
  // may run where no board is, and vxsetup makes the catalogue).
  std::unique_ptr<LockedFile> file = files.OpenLocked(fileName, false);
  if (!file) return LoadReadOnlyCatalogue(files, fileName, catalogue, damaged);
  if (!WholeRecords(file->Size())) {
    damaged = file->Size();
    return false;
  }

  bool forcedActive = false;
  const int count = RecordCount(*file);
  for (int r = 1; r <= count; ++r) {
    const std::string bytes = file->ReadAt(RecordOffset(r), CATALOGUE_RECORD_SIZE);
    if (bytes.size() < static_cast<size_t>(CATALOGUE_RECORD_SIZE)) break;
    CatalogueEntry entry = DecodeCatalogueRecord(bytes);
    const int16_t stored = entry.markState;
    entry.markState = ComputedMark(entry);
    // Only the mark field: a sysop's edit of another field is never undone here.
    if (entry.markState != stored)
      WriteWhole(*file, RecordOffset(r) + kMarkOffset, EncodeInt16(entry.markState));
    if (entry.markState == MARK_FORCED) forcedActive = true;
    catalogue[static_cast<size_t>(r)] = std::move(entry);
  }
  return forcedActive;
}

namespace {
// The record that names this file now: the entry's own number while the
// sysop has not renumbered, else the first other record with the name that
// this count has not taken yet; 0 when the file is gone from the catalogue.
int RecordNaming(LockedFile& file, int count, int number, const std::string& name,
                 const std::vector<bool>& taken) {
  auto names = [&](int r) {
    return !taken[static_cast<size_t>(r)] &&
           TrimText(file.ReadAt(RecordOffset(r) + kNameOffset, kNameWidth)) == name;
  };
  if (number <= count && names(number)) return number;
  if (name.empty()) return 0;  // a blank slot names no file to look for elsewhere
  for (int r = 1; r <= count; ++r)
    if (names(r)) return r;
  return 0;
}
}  // namespace

std::string CountDownloads(FileServices& files, std::string_view fileName, Catalogue& catalogue) {
  std::unique_ptr<LockedFile> file = files.OpenLocked(fileName, false);
  // A catalogue the door may not write: the counts stay in the table only.
  std::string failure = file ? "" : files.FailureReason();
  if (!file && failure.empty()) failure = "the file cannot be opened";
  if (file && !WholeRecords(file->Size())) {
    failure = "it is damaged: " + std::to_string(file->Size()) + " bytes is not a whole number of " +
              std::to_string(CATALOGUE_RECORD_SIZE) + "-byte records";
    file.reset();
  }
  const int count = file ? RecordCount(*file) : 0;
  std::vector<bool> taken(static_cast<size_t>(count) + 1, false);
  for (int n = 1; n <= CATALOGUE_ENTRIES; ++n) {
    CatalogueEntry& entry = catalogue[static_cast<size_t>(n)];
    if (entry.markState == MARK_NONE) continue;
    const int r = file ? RecordNaming(*file, count, n, TrimText(entry.fileName), taken) : 0;
    if (r == 0) {
      // No record names the file sent (any more): the table alone keeps the count.
      entry.downloadCount = Raised(entry.downloadCount);
      continue;
    }
    taken[static_cast<size_t>(r)] = true;
    // The count as the file holds it now, so another node's downloads stay counted.
    const std::string stored = file->ReadAt(RecordOffset(r) + kCountOffset, 2);
    const int16_t raised = Raised(DecodeInt16(stored));
    if (!WriteWhole(*file, RecordOffset(r) + kCountOffset,
                    EncodeInt16(raised) + EncodeInt16(entry.markState))) {
      failure = files.FailureReason();
      if (failure.empty()) failure = "the write failed";
    }
    entry.downloadCount = raised;
  }
  const bool counted = std::any_of(catalogue.begin() + 1, catalogue.end(),
                                   [](const CatalogueEntry& e) { return e.markState != MARK_NONE; });
  return counted ? failure : std::string();
}

int16_t RequiredLevel(const CatalogueEntry& entry) { return ReadInt16(entry.securityText); }

bool EntryAllowed(const CatalogueEntry& entry, int16_t callerLevel) {
  return callerLevel >= RequiredLevel(entry);
}

FileInfo LookUpFileInfo(FileServices& files, const Catalogue& catalogue, std::string_view name,
                        int entryNumber) {
  FileInfo result;
  const std::string trimmed = TrimText(name);
  std::string drive, directory, baseName, extension;
  SplitPath(files, trimmed, drive, directory, baseName, extension);
  result.shownName = baseName + extension;

  FileInfoRecord info;
  if (!trimmed.empty()) files.GetFileInfo(trimmed, info);
  if (trimmed.empty() || info.year == 0) {
    result.shownName = "NOT FONUD!";
    result.sizeText = " N/A ";
    result.dateText = " N/A ";
  } else {
    const uint32_t size = static_cast<uint32_t>(static_cast<uint16_t>(info.sizeLow)) |
                          (static_cast<uint32_t>(static_cast<uint16_t>(info.sizeHigh)) << 16);
    result.sizeText = std::to_string(size);
    result.dateText = std::to_string(info.month) + "-" + std::to_string(info.day) + "-" +
                      std::to_string(info.year);
  }
  const bool inTable = entryNumber >= 0 && entryNumber <= CATALOGUE_ENTRIES;
  result.countText =
      inTable ? std::to_string(catalogue[static_cast<size_t>(entryNumber)].downloadCount) : "0";
  return result;
}

}  // namespace verdax
