// filebase.dat as any bytes: every whole record survives the codec, the load
// and a download count leave the file's length alone and raise each count by
// one, and the file lookup takes any stored name. A file that is not whole
// records is neither served nor written.
#include "catalogue/catalogue.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace verdax;
  const std::string_view input = fuzz::AsText(data, size);
  for (size_t at = 0; at + CATALOGUE_RECORD_SIZE <= size; at += CATALOGUE_RECORD_SIZE) {
    const std::string_view record = input.substr(at, CATALOGUE_RECORD_SIZE);
    fuzz::Require(EncodeCatalogueRecord(DecodeCatalogueRecord(record)) == record);
  }
  (void)DecodeCatalogueRecord(input.substr(0, size % CATALOGUE_RECORD_SIZE));

  fuzz::FuzzSession run;
  run.Write("filebase.dat", input);
  FileServices& files = *run.files;
  Catalogue catalogue{};
  int64_t damagedSize = -1;
  (void)LoadCatalogue(files, "filebase.dat", catalogue, &damagedSize);
  fuzz::Require(run.Read("filebase.dat").size() == size);
  const bool whole = WholeRecords(static_cast<int64_t>(size));
  fuzz::Require(whole == (damagedSize < 0));

  const int loaded =
      whole ? static_cast<int>(std::min<size_t>(size / CATALOGUE_RECORD_SIZE, CATALOGUE_ENTRIES)) : 0;
  for (int n = 1; n <= loaded; ++n)
    if (catalogue[n].markState == MARK_NONE) catalogue[n].markState = MARK_SELECTED;
  Catalogue before = catalogue;
  CountDownloads(files, "filebase.dat", catalogue);
  const std::string after = run.Read("filebase.dat");
  fuzz::Require(after.size() == size);
  if (!whole) fuzz::Require(after == input);
  for (int n = 1; n <= loaded; ++n) {
    const CatalogueEntry stored =
        DecodeCatalogueRecord(std::string_view(after).substr((n - 1) * CATALOGUE_RECORD_SIZE));
    const int16_t was = before[n].downloadCount;
    fuzz::Require(stored.downloadCount == (was == INT16_MAX ? was : was + 1));
    fuzz::Require(stored.downloadCount == catalogue[n].downloadCount);
    fuzz::Require(stored.fileName == before[n].fileName);
    (void)LookUpFileInfo(files, catalogue, stored.fileName, n);
  }
  return 0;
}
