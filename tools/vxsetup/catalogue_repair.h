// Finding filebase.dat's records again after an edit moved them: the bytes
// are read as records wherever a record's fields make sense, so a record
// shortened or lengthened in the middle does not shift every one after it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"

namespace verdax::vxsetup {

// Bytes between two records that read as records where they stand.
struct RepairGap {
  enum class Kind {
    kReread,  // one record of another length, read again into its fields
    kCut,     // read again, its description longer than the field and cut
    kLost,    // holds one or more entries that cannot be read
    kStray,   // bytes that are no record (garbage, a ^Z at the end)
  };
  Kind kind = Kind::kStray;
  std::size_t offset = 0, size = 0;
  int firstEntry = 0;  // the entry number it holds (or would have held)
  int entries = 0;     // entries it holds: 0 for stray bytes
  std::string name;    // the first entry's name as far as it can be read
  std::size_t descriptionBytes = 0;  // kReread/kCut: the description as found
};

struct CatalogueRepair {
  std::vector<CatalogueEntry> records;  // in file order, re-read ones included
  std::vector<RepairGap> gaps;          // in file order
  std::string rest;                     // every byte not placed in a record whole
  [[nodiscard]] int LostEntries() const;
  [[nodiscard]] bool Needed() const { return !gaps.empty(); }
};

// Whether 115 bytes read as one record: name and description printable
// (blank or NUL padding only at their ends), a number or blanks where the
// level is, a printable forced flag, a count of 0..32767 and a mark of 0..2.
[[nodiscard]] bool RecordFieldsValid(std::string_view record);

[[nodiscard]] CatalogueRepair RepairCatalogueBytes(std::string_view bytes);

}  // namespace verdax::vxsetup
