// Reading filebase.dat for a change under the door's lock, and the page,
// row and level texts the catalogue commands share.
#include "catalogue_change.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace verdax::vxsetup {

// Cuts the bytes into whole records from the start. A partial record at the end is not decoded,
// only counted in strayBytes, and it is left to the caller to refuse the file.
CatalogueFile ParseCatalogue(std::string path, std::string_view bytes) {
  CatalogueFile file{std::move(path), {}, bytes.size() % CATALOGUE_RECORD_SIZE};
  for (std::size_t at = 0; at + CATALOGUE_RECORD_SIZE <= bytes.size();
       at += CATALOGUE_RECORD_SIZE) {
    file.records.push_back(DecodeCatalogueRecord(bytes.substr(at, CATALOGUE_RECORD_SIZE)));
  }
  return file;
}

std::string DamageReport(const CatalogueFile& file) {
  std::ostringstream text;
  text << file.path << " is damaged: " << file.records.size() * CATALOGUE_RECORD_SIZE +
                                              file.strayBytes
       << " bytes is not a whole number of " << CATALOGUE_RECORD_SIZE << "-byte records ("
       << file.records.size() << " records and " << file.strayBytes
       << " bytes over); it was left as it is, and the door serves nothing from it "
          "(vxsetup files repair finds the records again)";
  return text.str();
}

// Entries count from 1, and taking 1 off first keeps the last entry of a page on that page. If a
// page held 15 entries, 15 would be on page 1 and 16 on page 2.
int PageOf(int n) { return (n - 1) / ENTRIES_PER_PAGE + 1; }
// The first entry of a page lands on row 5, whatever the page.
int RowOf(int n) { return n - ENTRIES_PER_PAGE * (PageOf(n) - 1) + 4; }

// The limit of five digits keeps std::stoi from overflowing, and a sign is refused as not a digit.
// Going through the number drops leading zeros: "007" is kept as "7".
std::string LevelText(const std::string& word) {
  const bool digits = !word.empty() && word.size() <= 5 &&
                      std::all_of(word.begin(), word.end(), [](char c) {
                        return std::isdigit(static_cast<unsigned char>(c));
                      });
  if (!digits || std::stoi(word) > 32767) {
    throw ToolError("the level must be a whole number 0..32767, not \"" + word + "\"");
  }
  return std::to_string(std::stoi(word));
}

CatalogueChange::CatalogueChange(Tool& tool) {
  const std::string path = BoardPath(tool, kCatalogueFileName);
  lock_ = tool.files->OpenLocked(kCatalogueFileName, true);
  if (!lock_) throw ToolError("cannot open " + path);
  // Read through the locked descriptor: closing another descriptor of the
  // same file would drop the lock.
  file_ = ParseCatalogue(path, lock_->ReadAt(0, lock_->Size()));
  // A damaged file must stop here: Save writes whole records only, so the stray bytes would be
  // lost.
  if (file_.strayBytes != 0) throw ToolError(DamageReport(file_));
}

// Changes made through Records() stay in memory until this call, so a command that throws before
// it leaves the file as it was.
void CatalogueChange::Save() {
  std::string bytes;
  for (const auto& entry : file_.records) bytes += EncodeCatalogueRecord(entry);
  WriteFileAtomically(file_.path, bytes);
}

int CatalogueChange::Entry(const std::string& word) const {
  const bool digits = !word.empty() && word.size() < 6 &&
                      std::all_of(word.begin(), word.end(), [](char c) {
                        return std::isdigit(static_cast<unsigned char>(c));
                      });
  // Words that are not numbers become -1 and fail the range test below with the rest.
  const int n = digits ? std::stoi(word) : -1;
  if (n < 1 || n > CATALOGUE_ENTRIES) {
    throw ToolError("entry " + word + " is out of range: the door shows entries 1.." +
                    std::to_string(CATALOGUE_ENTRIES));
  }
  // Takes the smaller of the two counts, since records past CATALOGUE_ENTRIES may be in the file
  // but are not shown by the door. A returned n is thus at least 1, and Records()[n - 1] exists as
  // long as no records have been removed since.
  const int last = static_cast<int>(std::min<std::size_t>(file_.records.size(),
                                                          CATALOGUE_ENTRIES));
  if (n > last) {
    throw ToolError("there is no entry " + word + ": the catalogue has " +
                    std::to_string(last) + (last == 1 ? " entry" : " entries"));
  }
  return n;
}

}  // namespace verdax::vxsetup
