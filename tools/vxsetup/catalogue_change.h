// filebase.dat as the commands that change it read it: whole records under
// the door's lock, written back whole through a renamed new file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "vxsetup.h"

namespace verdax::vxsetup {

inline constexpr std::string_view kCatalogueFileName = "filebase.dat";

struct CatalogueFile {
  std::string path;
  std::vector<CatalogueEntry> records;
  std::size_t strayBytes = 0;  // a trailing partial record
};

[[nodiscard]] CatalogueFile ParseCatalogue(std::string path, std::string_view bytes);
[[nodiscard]] std::string DamageReport(const CatalogueFile& file);

[[nodiscard]] int PageOf(int n);
[[nodiscard]] int RowOf(int n);
// A level as the catalogue keeps it (0..32767); a ToolError for another word.
[[nodiscard]] std::string LevelText(const std::string& word);

// The catalogue read for a change, held under the lock the door takes to
// raise its counts, so no node's count is lost while the file is replaced.
class CatalogueChange {
 public:
  explicit CatalogueChange(Tool& tool);
  std::vector<CatalogueEntry>& Records() { return file_.records; }
  void Save();
  // An entry number that is in the catalogue now.
  [[nodiscard]] int Entry(const std::string& word) const;

 private:
  std::unique_ptr<LockedFile> lock_;
  CatalogueFile file_;
};

// files import DIR [--level N] [--dry-run] (import_command.cpp).
int ImportFiles(Tool& tool, Arguments& args);

}  // namespace verdax::vxsetup
