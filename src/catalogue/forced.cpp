// forced.dat: the 190-byte record codec and the four steps of the forced-file
// feature (apply at start-up, exempt the sysop, note after a transfer, write at quit).
#include "catalogue/forced.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "system/system_services.h"

namespace verdax {

namespace {

constexpr int kNameWidth = 30;
constexpr int kListWidth = 160;
constexpr int kItemWidth = 3;  // "NN-"

std::string Padded(std::string_view text, int width) {
  std::string field(text.substr(0, static_cast<size_t>(width)));
  field.resize(static_cast<size_t>(width), ' ');
  return field;
}

// The caller's name as its field holds it: a longer name is stored cut, so it
// is compared cut too, or such a caller would never find the record again.
std::string StoredName(std::string_view fullName) {
  return TrimText(fullName.substr(0, kNameWidth));
}

// Record number (1-based) of the first record with this name among the
// whole records of the bytes; 0 when there is none.
int FindRecord(std::string_view bytes, const std::string& name) {
  const size_t count = bytes.size() / FORCED_RECORD_SIZE;
  for (size_t r = 0; r < count; ++r) {
    const ForcedRecord record = DecodeForcedRecord(bytes.substr(r * FORCED_RECORD_SIZE,
                                                                FORCED_RECORD_SIZE));
    if (record.callerName == name) return static_cast<int>(r) + 1;
  }
  return 0;
}

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The list as the file holds it now with this call's items added: the sysop
// may have cleared the record while the caller was on-line, and that stands.
std::string ListToWrite(const std::string& stored, const std::string& taken) {
  std::string list = stored;
  for (size_t i = 0; i + kItemWidth <= taken.size(); i += kItemWidth) {
    const std::string item = taken.substr(i, kItemWidth);
    bool present = false;
    for (size_t j = 0; j + kItemWidth <= list.size() && !present; j += kItemWidth)
      present = list.compare(j, kItemWidth, item) == 0;
    if (!present) list += item;
  }
  return list;
}

}  // namespace

std::string EncodeForcedRecord(const ForcedRecord& record) {
  return Padded(record.callerName, kNameWidth) + Padded(record.receivedList, kListWidth);
}

ForcedRecord DecodeForcedRecord(std::string_view bytes) {
  ForcedRecord record;
  record.callerName = TrimText(bytes.substr(0, kNameWidth));
  if (bytes.size() > static_cast<size_t>(kNameWidth))
    record.receivedList = TrimText(bytes.substr(kNameWidth, kListWidth));
  return record;
}

void ApplyForcedRecord(FileServices& files, const std::string& forcedFilePath,
                       std::string_view callerName, ForcedState& forced, Catalogue& catalogue) {
  forced.receivedList.clear();
  int count = 0;
  int matched = 0;
  std::optional<std::string> bytes;
  if (forced.forcedActive) bytes = files.ReadWholeFile(forcedFilePath);
  if (bytes) {
    count = static_cast<int>(bytes->size() / FORCED_RECORD_SIZE);
    matched = FindRecord(*bytes, StoredName(callerName));
  }
  if (matched == 0) {
    forced.forcedRecordNumber = count + 1;
    return;
  }
  forced.forcedRecordNumber = matched;
  const size_t offset = static_cast<size_t>(matched - 1) * FORCED_RECORD_SIZE;
  forced.receivedList =
      DecodeForcedRecord(std::string_view(*bytes).substr(offset, FORCED_RECORD_SIZE))
          .receivedList;
  const std::string& list = forced.receivedList;
  for (size_t i = 0; i < list.size(); i += kItemWidth) {
    const int k = ReadInt16(std::string_view(list).substr(i, 2));
    if (k < 1 || k > CATALOGUE_ENTRIES) continue;  // not an entry: ignored
    CatalogueEntry& entry = catalogue[static_cast<size_t>(k)];
    if (entry.markState == MARK_FORCED) entry.markState = MARK_NONE;
  }
}

void ExemptSysop(std::string_view callerName, std::string_view sysopName, ForcedState& forced,
                 Catalogue& catalogue) {
  if (callerName == sysopName) forced.forcedActive = false;
  if (forced.forcedActive) return;
  for (int n = 1; n <= CATALOGUE_ENTRIES; ++n)
    catalogue[static_cast<size_t>(n)].markState = MARK_NONE;
}

void NoteForcedSent(ForcedState& forced, Catalogue& catalogue) {
  for (int n = 1; n <= CATALOGUE_ENTRIES; ++n) {
    CatalogueEntry& entry = catalogue[static_cast<size_t>(n)];
    if (entry.markState != MARK_FORCED) continue;
    forced.receivedList += TwoDigits(n) + "-";
    forced.takenThisCall += TwoDigits(n) + "-";
    entry.markState = MARK_SELECTED;
  }
}

bool WriteForcedRecord(FileServices& files, const std::string& forcedFilePath,
                       std::string_view callerName, ForcedState& forced) {
  if (!forced.forcedActive) return true;
  std::unique_ptr<LockedFile> file = files.OpenLocked(forcedFilePath, true);
  if (!file) return false;
  // Another node may have added records since start-up: find the place now.
  const std::string name = StoredName(callerName);
  const std::string bytes = file->ReadAt(0, file->Size());
  int number = FindRecord(bytes, name);
  std::string stored;
  if (number == 0) {
    number = static_cast<int>(bytes.size() / FORCED_RECORD_SIZE) + 1;
  } else {
    stored = DecodeForcedRecord(std::string_view(bytes).substr(
                                    static_cast<size_t>(number - 1) * FORCED_RECORD_SIZE,
                                    FORCED_RECORD_SIZE))
                 .receivedList;
  }
  forced.forcedRecordNumber = number;
  forced.receivedList = ListToWrite(stored, forced.takenThisCall);
  const ForcedRecord record{std::string(callerName), forced.receivedList};
  return WriteWhole(*file, static_cast<int64_t>(number - 1) * FORCED_RECORD_SIZE,
                    EncodeForcedRecord(record));
}

}  // namespace verdax
