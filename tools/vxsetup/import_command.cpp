// files import DIR: the files of a directory as catalogue entries, in name
// order, with their descriptions from where DOS boards kept them.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "catalogue_change.h"
#include "file_descriptions.h"
#include "vxsetup.h"

namespace verdax::vxsetup {

namespace fs = std::filesystem;

namespace {

// Turns the regular files directly inside a directory into new entries at the end of the
// catalogue. ImportFiles gathers and sorts the names, then takes each through the same steps: pass
// over it if an entry already leads to that file, refuse it if the name does not fit, set it aside
// if the catalogue is full, and otherwise find a description and append a record. The records
// belong to a CatalogueChange that is saved once, after the loop, so a dry run follows the same
// path and leaves out only the save.
constexpr std::size_t kNameWidth = 50;
constexpr std::size_t kDescriptionWidth = 50;

struct Candidate {
  std::string fileName;  // as it is on disk
  std::string entryName;  // as the catalogue names it
};

// The description files themselves are no files to offer.
bool IsDescriptionFile(const std::string& name) {
  const std::string upper = UpperName(name);
  return upper == "FILE_ID.DIZ" || upper == "DESCRIPT.ION" || upper == "FILES.BBS";
}

bool NameOrder(const std::string& a, const std::string& b) {
  // Letter case is ignored at first, so readme.txt sorts before SETUP.ZIP. Names that differ in
  // case alone fall back to a byte comparison, A.ZIP before a.zip, so the entry numbers do not
  // depend on the order in which the directory is read.
  const std::string upperA = UpperName(a), upperB = UpperName(b);
  return upperA != upperB ? upperA < upperB : a < b;
}

std::map<std::string, std::string> DescriptionsIn(const fs::path& dir, std::string_view file,
                                                  bool descriptIon) {
  // The file argument must be in upper case, since only the name on disk is folded. The first
  // readable match wins; no match, or a directory that cannot be opened, gives an empty map, which
  // ImportFiles treats as having no descriptions.
  std::error_code error;
  for (const auto& item : fs::directory_iterator(dir, error)) {
    if (UpperName(item.path().filename().string()) != file) continue;
    const auto bytes = ReadFileIfPresent(item.path().string());
    if (!bytes) continue;
    return descriptIon ? ReadDescriptIon(*bytes) : ReadFilesBbs(*bytes);
  }
  return {};
}

std::string Joined(const std::string& directory, const std::string& name) {
  // FILES and A.ZIP give FILES/A.ZIP, while C:\FILES, which has backslashes and no slash, gives
  // C:\FILES\A.ZIP. A directory that already ends in the separator, such as a lone /, does not get
  // a second one.
  if (directory.empty() || directory == ".") return name;
  const char separator =
      directory.find('\\') != std::string::npos && directory.find('/') == std::string::npos
          ? '\\'
          : '/';
  return directory.back() == separator ? directory + name : directory + separator + name;
}

std::string CanonicalOf(const std::string& path) {
  std::error_code error;
  // weakly_canonical also accepts a path whose last parts do not exist, so an entry whose file is
  // gone can still be compared. If it fails, the path is compared as written.
  const fs::path canonical = fs::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

bool HasControls(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a byte such as 0x81 would be negative and count as a control
    // character; the cast lets bytes from 0x80 up through.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

int ImportFiles(Tool& tool, Arguments& args) {
  const auto level = args.TakeOption("--level");
  const bool dryRun = args.TakeFlag("--dry-run");
  std::string directory = args.TakeWord("DIR");
  args.ExpectEnd();
  const std::string levelText = level ? LevelText(*level) : "0";
  // FILES// becomes FILES, so the joined names do not carry doubled separators. The size test
  // keeps a lone / whole.
  while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) {
    directory.pop_back();
  }
  const std::string hostDir = BoardPath(tool, directory);
  std::error_code error;
  if (!fs::is_directory(hostDir, error)) throw ToolError(hostDir + ": no such directory");
  // The board directory holds the door's own files (VERDAX.CFG, DOOR.SYS with
  // the caller's details): none of them is for callers to take.
  if (fs::equivalent(hostDir, tool.boardDir, error)) {
    throw ToolError("DIR is the board directory itself, which holds the door's own files; "
                    "put the files to offer in a directory of their own (FILES/) and import that");
  }

  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(hostDir, error)) {
    const std::string name = item.path().filename().string();
    // This is a separate error code so that asking for a file's type cannot overwrite the listing
    // error, which is tested only after the loop.
    std::error_code typeError;
    if (name.empty() || name.front() == '.' || IsDescriptionFile(name) ||
        !fs::is_regular_file(item.path(), typeError)) {
      continue;
    }
    names.push_back(name);
  }
  // A directory that cannot be opened gives an empty loop and no exception, so without this test
  // it would look like a directory with nothing in it.
  if (error) throw ToolError("cannot read " + hostDir + ": " + error.message());
  std::sort(names.begin(), names.end(), NameOrder);
  const auto descriptIon = DescriptionsIn(hostDir, "DESCRIPT.ION", true);
  const auto filesBbs = DescriptionsIn(hostDir, "FILES.BBS", false);

  CatalogueChange change(tool);
  auto& records = change.Records();
  std::vector<std::string> present;
  for (const auto& entry : records) {
    std::string name = entry.fileName;
    // For a blank name find_last_not_of returns npos, and adding 1 wraps to 0, so the whole string
    // is erased and the record is left out of present.
    name.erase(name.find_last_not_of(std::string_view(" \0", 2)) + 1);
    if (!name.empty()) present.push_back(CanonicalOf(BoardPath(tool, name)));
  }

  std::vector<std::string> left, refused, already;
  int added = 0;
  for (const std::string& name : names) {
    const std::string entryName = Joined(directory, name);
    // Canonical paths are compared, so an entry written ./FILES/A.ZIP matches FILES/A.ZIP. This
    // test comes before the one for a full catalogue, so a repeated import reports such files as
    // already there and not as left over.
    if (std::find(present.begin(), present.end(), CanonicalOf(fs::path(hostDir) / name)) !=
        present.end()) {
      already.push_back(entryName);
      continue;
    }
    // The limit covers the directory part as well: with FILES/ in front, 44 of the 50 bytes remain
    // for the file's own name.
    if (entryName.size() > kNameWidth || HasControls(entryName) ||
        entryName.find_first_of("*?") != std::string::npos) {
      refused.push_back(entryName);
      continue;
    }
    // The count grows with each push_back below, in a dry run too, so a dry run meets the limit at
    // the same file. Records with blank names count as used, because new entries are only
    // appended.
    if (records.size() >= static_cast<std::size_t>(CATALOGUE_ENTRIES)) {
      left.push_back(entryName);
      continue;
    }
    // Looked up as the door will look it up (letter case ignored, drives mapped).
    for (const auto& warning : CatalogueNameWarnings(tool, entryName)) tool.Warn(warning);
    std::string description, source;
    const ArchiveDescription inArchive = ReadArchiveDescription((fs::path(hostDir) / name).string());
    if (!inArchive.problem.empty()) {
      tool.Warn(entryName + ": the archive could not be read whole (" + inArchive.problem + ")");
    }
    // The first source that has the file wins, and nothing is merged. It is source, not
    // description, that marks a find, so an empty FILE_ID.DIZ still ends the search.
    if (inArchive.fileIdDiz) {
      description = OneLine(*inArchive.fileIdDiz);
      source = "FILE_ID.DIZ in the archive";
    } else if (const auto found = descriptIon.find(UpperName(name)); found != descriptIon.end()) {
      description = found->second;
      source = "DESCRIPT.ION";
    } else if (const auto listed = filesBbs.find(UpperName(name)); listed != filesBbs.end()) {
      description = listed->second;
      source = "FILES.BBS";
    }
    // The full length is kept for the message further down. Spaces left at the end by the cut are
    // dropped, so a 60-byte text with a space as its fiftieth byte ends up with at most 49.
    const std::size_t whole = description.size();
    if (whole > kDescriptionWidth) {
      description.resize(kDescriptionWidth);
      description.erase(description.find_last_not_of(' ') + 1);
    }
    CatalogueEntry entry;
    entry.fileName = entryName;
    entry.description = description;
    entry.securityText = levelText;
    records.push_back(entry);
    ++added;
    const int n = static_cast<int>(records.size());
    tool.out << (dryRun ? "would be entry " : "entry ") << n << " (page " << PageOf(n)
             << ", row " << RowOf(n) << "): " << entryName;
    if (source.empty()) {
      tool.out << ", no description found (none in the archive, DESCRIPT.ION or FILES.BBS)\n";
    } else {
      tool.out << " \"" << description << "\" from " << source << "\n";
    }
    if (whole > kDescriptionWidth) {
      tool.out << "  the description is cut to the field's " << kDescriptionWidth
               << " bytes (it had " << whole << ")\n";
    }
    if (description.find('|') != std::string::npos ||
        description.find("<>") != std::string::npos) {
      tool.Warn(entryName + ": \"|\" and \"<>\" in a description break its button on a "
                            "RIPscrip caller's screen (vxsetup files set changes it)");
    }
  }
  if (!dryRun && added > 0) change.Save();

  auto list = [](const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
  };
  if (!already.empty()) tool.out << "already in the catalogue: " << list(already) << "\n";
  if (!refused.empty()) {
    tool.out << "not added, a name the catalogue cannot hold (over " << kNameWidth
             << " bytes, control characters or * ?): " << list(refused) << "\n";
  }
  if (!left.empty()) {
    tool.out << "not added, the catalogue is full (" << CATALOGUE_ENTRIES
             << " entries): " << list(left) << "\n";
  }
  tool.out << (dryRun ? "dry run: " : "") << added << (added == 1 ? " file" : " files")
           << (dryRun ? " would be added; filebase.dat is unchanged\n" : " added\n");
  // Files already in the catalogue do not count against the result, so repeating an import that
  // fitted returns 0 again. One refused or left-over file is enough for 1, even if others were
  // added.
  return left.empty() && refused.empty() ? 0 : 1;
}

}  // namespace verdax::vxsetup
