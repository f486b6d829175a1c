// vxsetup files repair's reading of filebase.dat as any bytes: every record
// it keeps reads as a record, the pieces between the records it found account
// for every other byte, and what it writes needs no second repair.
#include "fuzz_input.h"
#include "vxsetup/catalogue_repair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace verdax;
  using vxsetup::RepairGap;
  const std::string_view input = fuzz::AsText(data, size);
  const vxsetup::CatalogueRepair repair = vxsetup::RepairCatalogueBytes(input);

  std::string written;
  for (const auto& entry : repair.records) {
    const std::string record = EncodeCatalogueRecord(entry);
    fuzz::Require(vxsetup::RecordFieldsValid(record));
    written += record;
  }
  size_t gapBytes = 0, restBytes = 0, reread = 0, at = 0;
  for (const RepairGap& gap : repair.gaps) {
    fuzz::Require(gap.size > 0 && gap.offset >= at && gap.offset + gap.size <= size);
    fuzz::Require((gap.offset - at) % CATALOGUE_RECORD_SIZE == 0);  // whole records between
    at = gap.offset + gap.size;
    gapBytes += gap.size;
    const bool read = gap.kind == RepairGap::Kind::kReread || gap.kind == RepairGap::Kind::kCut;
    if (gap.kind != RepairGap::Kind::kReread) restBytes += gap.size;
    if (read) ++reread;
    fuzz::Require(read == (gap.kind != RepairGap::Kind::kLost && gap.kind != RepairGap::Kind::kStray));
    fuzz::Require((gap.kind == RepairGap::Kind::kStray) == (gap.entries == 0));
  }
  fuzz::Require((size - at) % CATALOGUE_RECORD_SIZE == 0);
  fuzz::Require(repair.rest.size() == restBytes);
  fuzz::Require((size - gapBytes) / CATALOGUE_RECORD_SIZE + reread == repair.records.size());
  if (repair.gaps.empty()) fuzz::Require(written == input);

  const vxsetup::CatalogueRepair again = vxsetup::RepairCatalogueBytes(written);
  fuzz::Require(!again.Needed());
  return 0;
}
