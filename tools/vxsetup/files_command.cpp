// files list/add/set/remove/move and stats: filebase.dat, 115-byte records.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "catalogue/catalogue.h"
#include "catalogue/forced.h"
#include "catalogue_change.h"
#include "catalogue_repair.h"
#include "vxsetup.h"

namespace verdax::vxsetup {

namespace {

constexpr std::string_view kCatalogueFile = kCatalogueFileName;
// The same widths by which catalogue_repair.cpp cuts a record into fields; a change to one has to
// be made in the other.
constexpr std::size_t kNameWidth = 50;
constexpr std::size_t kDescriptionWidth = 50;

constexpr std::string_view kFilesHelp =
    "Usage: vxsetup files list\n"
    "       vxsetup files add FILE --desc TEXT [--level N] [--forced]\n"
    "       vxsetup files set N [--file FILE] [--desc TEXT] [--level N] [--forced|--not-forced]\n"
    "       vxsetup files remove N\n"
    "       vxsetup files move N M\n"
    "       vxsetup files import DIR [--level N] [--dry-run]\n"
    "       vxsetup files repair\n"
    "\n"
    "The door's catalogue, filebase.dat: up to 52 entries, 13 to a page. FILE is\n"
    "named as the door will open it: relative to the board directory, or a full\n"
    "path (letter case does not matter); a name no file matches is added with a\n"
    "warning, and the door shows it as NOT FONUD! until the file is there.\n"
    "Names and descriptions hold 50 bytes each. --level is the lowest caller\n"
    "security level that may take the file (0 = everybody);\n"
    "--forced makes every caller take the file once before leaving.\n"
    "Removing or moving entries renumbers the ones after them.\n"
    "import adds the files of DIR (named as FILE is) in name order, as many as\n"
    "the 52 entries hold, each with its description from the FILE_ID.DIZ inside\n"
    "it (zip, 7z, lha, rar, tar and the other formats libarchive reads), else\n"
    "from DESCRIPT.ION or FILES.BBS in DIR, cut to 50 bytes; files already in\n"
    "the catalogue are passed over. --dry-run shows what it would add.\n"
    "A filebase.dat that is not a whole number of 115-byte records is damaged:\n"
    "the door serves nothing from it. repair reads the records wherever their\n"
    "fields make sense (a record an edit made shorter or longer is read again),\n"
    "saves every byte it cannot place in filebase.dat.rest beside it, names the\n"
    "entries it could not restore, and says \"repaired\" only when the catalogue\n"
    "holds every entry that was there (exit code 1 otherwise).\n";

constexpr std::string_view kStatsHelp =
    "Usage: vxsetup stats\n"
    "\n"
    "Download counts per catalogue entry, and their total.\n";

// Takes blanks and NULs, the two kinds of field padding, from both ends. The set is given with its
// length of 2 because a plain literal would end at the NUL.
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(std::string_view(" \0", 2));
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(std::string_view(" \0", 2));
  return std::string(text.substr(first, last - first + 1));
}

// A damaged file is no error here: strayBytes tells of it, and List and StatsCommand each decide
// how to report it.
CatalogueFile ReadForListing(const Tool& tool) {
  const std::string path = BoardPath(tool, kCatalogueFile);
  const auto bytes = ReadFileIfPresent(path);
  if (!bytes) throw ToolError(path + ": no such file (vxsetup init makes an empty one)");
  return ParseCatalogue(path, *bytes);
}

// Bytes above 127 pass as code page 437 text, the same rule RecordFieldsValid follows. A control
// character let through here would make repair take the record for a damaged one.
bool Printable(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// What the catalogue cannot hold or the door cannot open as one file is thrown; doubts about a
// name that can be stored are only warned about.
void CheckFileName(Tool& tool, const std::string& name) {
  if (Trim(name).empty()) throw ToolError("the file name is empty");
  if (name.size() > kNameWidth) {
    throw ToolError("the file name is " + std::to_string(name.size()) +
                    " bytes; the catalogue holds " + std::to_string(kNameWidth) +
                    " (use a shorter path)");
  }
  if (!Printable(name)) throw ToolError("the file name holds control characters");
  if (name.find_first_of("*?") != std::string::npos) {
    throw ToolError("\"" + name + "\" is a pattern, not one file");
  }
  // The door accepts an entry whose file is not there yet; say what it will do.
  for (const auto& warning : CatalogueNameWarnings(tool, name)) tool.Warn(warning);
}

// Length and control characters are refused, since the field could not keep them; the other two
// checks warn and let the description through.
void CheckDescription(const Tool& tool, const std::string& description) {
  if (description.size() > kDescriptionWidth) {
    throw ToolError("the description is " + std::to_string(description.size()) +
                    " bytes; the catalogue holds " + std::to_string(kDescriptionWidth));
  }
  if (!Printable(description)) throw ToolError("the description holds control characters");
  if (description.find('|') != std::string::npos ||
      description.find("<>") != std::string::npos) {
    tool.Warn("\"|\" and \"<>\" in a description break its button on a RIPscrip caller's screen");
  }
  if (std::any_of(description.begin(), description.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    tool.Warn("the description has bytes above 127: callers see them as code page 437 "
              "characters");
  }
}

// forced.dat keeps entry numbers, so renumbering entries changes what its
// lists mean.
void WarnAboutForcedLists(Tool& tool) {
  // With the error code a missing forced.dat is no exception but a reason to stay silent, as is a
  // file too short for one record.
  std::error_code error;
  const auto size = std::filesystem::file_size(BoardPath(tool, "forced.dat"), error);
  if (!error && size >= static_cast<std::uintmax_t>(FORCED_RECORD_SIZE)) {
    tool.Warn("forced.dat records callers' forced entries by number; entries were renumbered "
              "(vxsetup forced list shows the lists, forced clear NAME resets one)");
  }
}

// 1 for a damaged catalogue, which is said before the table.
int List(Tool& tool) {
  const CatalogueFile file = ReadForListing(tool);
  // Before the table, which then shows the records only as the bytes fall.
  if (file.strayBytes != 0) tool.err << "vxsetup: " << DamageReport(file) << "\n";
  // The door shows no more than CATALOGUE_ENTRIES, so the table and its page count stop there too;
  // records beyond are named in a warning at the end.
  const std::size_t shown = std::min<std::size_t>(file.records.size(), CATALOGUE_ENTRIES);
  tool.out << file.path << ": " << shown << (shown == 1 ? " entry" : " entries");
  if (shown > 0) tool.out << " on " << PageOf(static_cast<int>(shown)) << " page(s)";
  tool.out << "\n";
  if (shown > 0) {
    // Starts at the length of the heading "file" and grows to the longest trimmed name, so that
    // the descriptions line up.
    std::size_t nameWidth = 4;
    for (std::size_t i = 0; i < shown; ++i) {
      nameWidth = std::max(nameWidth, Trim(file.records[i].fileName).size());
    }
    tool.out << "   #  page row  level forced  D/Ls  " << std::left
             << std::setw(static_cast<int>(nameWidth)) << "file" << "  description\n";
    for (std::size_t i = 0; i < shown; ++i) {
      const auto& entry = file.records[i];
      const int n = static_cast<int>(i) + 1;
      const std::string name = Trim(entry.fileName);
      std::error_code error;
      // An empty name is ruled out first. The error code makes a path that cannot be looked at
      // count as not found instead of ending the listing with an exception.
      const bool present =
          !name.empty() && std::filesystem::is_regular_file(tool.files->HostPath(name), error);
      // std::right is set again for every row, because std::left further on stays in force on the
      // stream.
      tool.out << std::right << std::setw(4) << n << std::setw(5) << PageOf(n) << std::setw(5)
               << RowOf(n) << std::setw(7) << RequiredLevel(entry) << "  "
               << (entry.forcedFlag == 'Y' ? "  yes " : "      ") << std::setw(5)
               << entry.downloadCount << "  " << std::left
               << std::setw(static_cast<int>(nameWidth)) << name << "  "
               << Trim(entry.description) << (present ? "" : "   [file not found]") << "\n";
    }
  }
  if (file.records.size() > CATALOGUE_ENTRIES) {
    tool.Warn("records 53.." + std::to_string(file.records.size()) +
              " lie beyond the door's 52 entries and are never shown");
  }
  return file.strayBytes != 0 ? 1 : 0;
}

// A name beside path that holds no file yet: NAME.rest, else NAME.rest.2 ...
std::string FreeRestName(const std::string& path) {
  std::string name = path + ".rest";
  for (int n = 2; std::filesystem::exists(name); ++n) name = path + ".rest." + std::to_string(n);
  return name;
}

std::string Plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string NamedAs(const std::string& name) {
  return name.empty() ? std::string() : " (" + name + ")";
}

// The entries a piece held, with the first one's name where it reads.
std::string EntriesText(const RepairGap& gap) {
  // Numbers count the entries as they stood before the repair: firstEntry 4 with 3 entries reads
  // "entries 4..6".
  if (gap.entries <= 1) return "entry " + std::to_string(gap.firstEntry) + NamedAs(gap.name);
  return "entries " + std::to_string(gap.firstEntry) + ".." +
         std::to_string(gap.firstEntry + gap.entries - 1) +
         (gap.name.empty() ? std::string() : " (the first " + gap.name + ")");
}

// What became of one piece that did not read as a record where it stood.
std::string GapLine(const RepairGap& gap) {
  // Offsets count from 0 and the last one is included: 100 bytes at offset 230 are "bytes
  // 230..329".
  const std::string bytes = gap.size == 1 ? "byte " + std::to_string(gap.offset)
                                          : "bytes " + std::to_string(gap.offset) + ".." +
                                                std::to_string(gap.offset + gap.size - 1);
  const std::string description = Plural(gap.descriptionBytes, "byte", "bytes");
  switch (gap.kind) {
    case RepairGap::Kind::kReread:
      return EntriesText(gap) + ": read again from " + bytes +
             " (a record of " + std::to_string(gap.size) + " bytes), its description of " +
             description + " padded to its field";
    case RepairGap::Kind::kCut:
      return EntriesText(gap) + ": read again from " + bytes +
             ", its description of " + description + " cut to " +
             std::to_string(kDescriptionWidth) + " (the record as found is in the rest)";
    case RepairGap::Kind::kLost:
      return EntriesText(gap) + ": could not be restored; " + bytes +
             " are in the rest";
    // Stray bytes hold no entry to name, so they get the line after the switch, which also gives
    // the function its return on every path.
    case RepairGap::Kind::kStray:
      break;
  }
  return bytes + " (" + Plural(gap.size, "byte", "bytes") + ") " +
         (gap.size == 1 ? "is" : "are") + " no record; in the rest";
}

// Under the door's lock: the records are read wherever their fields make
// sense, a record an edit made shorter or longer is read again, and every
// byte that finds no place goes into a file of its own, so nothing of the
// sysop's is thrown away. 1 when an entry could not be restored.
int Repair(Tool& tool) {
  const std::string path = BoardPath(tool, kCatalogueFile);
  // The lock lives until the function returns, so the reading and both writes below happen while
  // it is held.
  const std::unique_ptr<LockedFile> lock = tool.files->OpenLocked(kCatalogueFile, false);
  if (!lock) throw ToolError("cannot open " + path);
  const std::string bytes = lock->ReadAt(0, lock->Size());
  const CatalogueRepair repair = RepairCatalogueBytes(bytes);
  const std::size_t records = repair.records.size();
  // No gaps means that every 115 bytes read as a record. An empty file has none either and counts
  // as whole with 0 records.
  if (!repair.Needed()) {
    tool.out << path << " is whole (" << Plural(records, "record", "records")
             << "): nothing to repair\n";
    return 0;
  }
  // Whole records the door serves as they are: read otherwise only where no
  // entry is lost by it (a record with a tab in it is odd, not shifted).
  if (WholeRecords(static_cast<int64_t>(bytes.size())) && repair.LostEntries() > 0) {
    tool.out << path << " is whole records, but not every record reads as one:\n";
    for (const auto& gap : repair.gaps) {
      if (gap.kind == RepairGap::Kind::kLost) {
        tool.out << "  " << EntriesText(gap) << ": bytes " << gap.offset << ".."
                 << gap.offset + gap.size - 1 << " do not read as a record\n";
      }
    }
    tool.out << "left as it is, as the door reads it: reading it otherwise would lose "
             << Plural(static_cast<std::size_t>(repair.LostEntries()), "entry", "entries")
             << " (check them with vxsetup files list; files set mends one)\n";
    return 1;
  }
  const std::string restPath = repair.rest.empty() ? std::string() : FreeRestName(path);
  // The rest is saved before the catalogue is replaced, so bytes that found no place are on disk
  // before the file that held them is rewritten. With nothing left over no such file is made.
  if (!repair.rest.empty()) WriteFileAtomically(restPath, repair.rest);
  std::string catalogue;
  for (const auto& entry : repair.records) catalogue += EncodeCatalogueRecord(entry);
  WriteFileAtomically(path, catalogue);

  // Good records with one stray piece reaching the end of the file, which gets a simpler message.
  // Two records and a ^Z make 231 bytes: the gap is at 230 with size 1, and 230 + 1 is the file's
  // length.
  const bool onlyTrailing = repair.gaps.size() == 1 &&
                            repair.gaps.front().kind == RepairGap::Kind::kStray &&
                            repair.gaps.front().offset + repair.gaps.front().size == bytes.size();
  if (onlyTrailing) {
    tool.out << path << ": kept the " << records << " whole "
             << (records == 1 ? "record" : "records") << " (" << catalogue.size()
             << " bytes); the " << Plural(repair.rest.size(), "byte", "bytes")
             << " after them are in " << restPath << "\n";
  } else {
    tool.out << path << ": kept " << Plural(records, "record", "records") << " ("
             << catalogue.size() << " bytes)";
    if (!repair.rest.empty()) {
      tool.out << "; the " << Plural(repair.rest.size(), "byte", "bytes")
               << " it could not place as they were are in " << restPath;
    }
    tool.out << "\n";
    for (const auto& gap : repair.gaps) tool.out << "  " << GapLine(gap) << "\n";
  }
  // Only lost entries decide the result. A cut description still counts as repaired, since its
  // entry is in the catalogue and the record as found is in the rest file.
  const int lost = repair.LostEntries();
  if (lost == 0) {
    tool.out << "repaired: the catalogue holds every entry that was there ("
             << Plural(records, "entry", "entries") << ")\n";
    return 0;
  }
  std::string names;
  for (const auto& gap : repair.gaps) {
    if (gap.kind != RepairGap::Kind::kLost) continue;
    names += (names.empty() ? "" : ", ") + EntriesText(gap);
  }
  tool.out << "not repaired: " << Plural(static_cast<std::size_t>(lost), "entry", "entries")
           << " could not be restored (" << names << "); the catalogue holds the "
           << Plural(records, "entry", "entries")
           << " that could be read, the ones after a lost entry moved up. Their bytes are in "
           << restPath << ": vxsetup files add puts an entry back\n";
  // A lost entry moves the later ones up by one, so the numbers in forced.dat may now mean other
  // files.
  WarnAboutForcedLists(tool);
  return 1;
}

// All arguments are taken and checked before the CatalogueChange is made, so a bad name or
// description ends the command before the catalogue comes into it.
void Add(Tool& tool, Arguments& args) {
  const auto description = args.TakeOption("--desc");
  const auto level = args.TakeOption("--level");
  const bool forced = args.TakeFlag("--forced");
  const std::string name = args.TakeWord("FILE");
  args.ExpectEnd();
  if (!description) throw UsageError("files add needs --desc TEXT");
  CheckFileName(tool, name);
  CheckDescription(tool, *description);
  CatalogueEntry entry;
  entry.fileName = name;
  entry.description = *description;
  // Without --level the entry gets level 0, which lets everybody take the file.
  entry.securityText = level ? LevelText(*level) : "0";
  entry.forcedFlag = forced ? 'Y' : ' ';

  CatalogueChange change(tool);
  auto& records = change.Records();
  // Can only be checked once the records are there. The exception leaves before Save, so a full
  // catalogue is not written.
  if (records.size() >= static_cast<std::size_t>(CATALOGUE_ENTRIES)) {
    throw ToolError("the catalogue is full: the door shows 52 entries");
  }
  records.push_back(entry);
  change.Save();
  // The new entry is the last, so its number is the size after push_back: added to 13 entries it
  // is number 14, the first on page 2.
  const int n = static_cast<int>(records.size());
  tool.out << "entry " << n << " (page " << PageOf(n) << ", row " << RowOf(n)
           << "): " << name << "\n";
}

void Set(Tool& tool, Arguments& args) {
  const auto fileName = args.TakeOption("--file");
  const auto description = args.TakeOption("--desc");
  const auto level = args.TakeOption("--level");
  // Two flags rather than one, so that giving neither leaves the forced flag as it is.
  const bool forced = args.TakeFlag("--forced");
  const bool notForced = args.TakeFlag("--not-forced");
  const std::string number = args.TakeWord("entry number");
  args.ExpectEnd();
  if (forced && notForced) throw UsageError("--forced and --not-forced contradict each other");
  // Refused here, since otherwise the catalogue would be saved unchanged and the command would say
  // that the entry changed.
  if (!fileName && !description && !level && !forced && !notForced) {
    throw UsageError("files set needs something to change (--file, --desc, --level, --forced)");
  }
  if (fileName) CheckFileName(tool, *fileName);
  if (description) CheckDescription(tool, *description);
  // Worked out ahead of the CatalogueChange, like the checks above it, so that nothing is left to
  // check once the records are being edited.
  const std::string levelText = level ? LevelText(*level) : std::string();

  CatalogueChange change(tool);
  const int n = change.Entry(number);
  // A reference, so the changes land in the records that Save writes. Entry numbers start at 1,
  // the vector at 0. Fields not named in the call, the download count among them, stay as they
  // were.
  CatalogueEntry& entry = change.Records()[static_cast<std::size_t>(n - 1)];
  if (fileName) entry.fileName = *fileName;
  if (description) entry.description = *description;
  if (level) entry.securityText = levelText;
  if (forced) entry.forcedFlag = 'Y';
  if (notForced) entry.forcedFlag = ' ';
  change.Save();
  tool.out << "entry " << n << " changed\n";
}

void Remove(Tool& tool, Arguments& args) {
  const std::string number = args.TakeWord("entry number");
  args.ExpectEnd();
  CatalogueChange change(tool);
  const int n = change.Entry(number);
  auto& records = change.Records();
  // Copied before the erase, which destroys the entry the message names.
  const std::string name = Trim(records[static_cast<std::size_t>(n - 1)].fileName);
  records.erase(records.begin() + (n - 1));
  change.Save();
  tool.out << "entry " << n << " (" << name << ") removed\n";
  // Compared with the size after the erase. Removing entry 5 of 5 renumbers nothing (5 > 4) and
  // gives no warning; removing entry 3 moves 4 and 5 up and does (3 <= 4).
  if (n <= static_cast<int>(records.size())) WarnAboutForcedLists(tool);
}

void Move(Tool& tool, Arguments& args) {
  const std::string from = args.TakeWord("entry number to move");
  const std::string to = args.TakeWord("place to move it to");
  args.ExpectEnd();
  CatalogueChange change(tool);
  const int n = change.Entry(from);
  const int m = change.Entry(to);
  auto& records = change.Records();
  // A copy, not a reference: the erase below shifts the later records into this place.
  const CatalogueEntry moved = records[static_cast<std::size_t>(n - 1)];
  records.erase(records.begin() + (n - 1));
  // The erase comes first, so M is the place the entry ends up in, whichever way it moves. Moving
  // 1 to 3 in A B C D leaves B C D, then gives B C A D. With M the last number, the position is
  // the end of the shortened vector, where inserting is allowed.
  records.insert(records.begin() + (m - 1), moved);
  change.Save();
  tool.out << "entry " << n << " is now entry " << m << " (page " << PageOf(m) << ", row "
           << RowOf(m) << ")\n";
  // Moving an entry to its own place changes no numbers, so the warning is left out.
  if (n != m) WarnAboutForcedLists(tool);
}

}  // namespace

// list, import and repair give exit codes of their own, since they can end with something left to
// report. add, set, remove and move report failure by throwing and otherwise fall through to the 0
// at the end.
int FilesCommand(Tool& tool, Arguments args) {
  if (args.WantsHelp() || args.Empty()) {
    (args.WantsHelp() ? tool.out : tool.err) << kFilesHelp;
    return args.WantsHelp() ? 0 : 2;
  }
  const std::string action = args.TakeWord("files action");
  Arguments& actionArgs = args;
  if (action == "list") {
    actionArgs.ExpectEnd();
    return List(tool);
  } else if (action == "add") {
    Add(tool, actionArgs);
  } else if (action == "set") {
    Set(tool, actionArgs);
  } else if (action == "remove") {
    Remove(tool, actionArgs);
  } else if (action == "move") {
    Move(tool, actionArgs);
  } else if (action == "import") {
    return ImportFiles(tool, actionArgs);
  } else if (action == "repair") {
    actionArgs.ExpectEnd();
    return Repair(tool);
  } else {
    throw UsageError("files takes list, add, set, remove, move, import or repair, not \"" + action +
                     "\"");
  }
  return 0;
}

int StatsCommand(Tool& tool, Arguments args) {
  // Unlike files, stats without arguments is the normal call, so only a wish for help shows the
  // usage.
  if (args.WantsHelp()) {
    tool.out << kStatsHelp;
    return 0;
  }
  args.ExpectEnd();
  const CatalogueFile file = ReadForListing(tool);
  const std::size_t shown = std::min<std::size_t>(file.records.size(), CATALOGUE_ENTRIES);
  // Each count is 16 bits in the record, at most 32767; 52 of them can reach 1,703,884, well past
  // what one such field holds.
  long total = 0;
  tool.out << "   #   D/Ls  file\n";
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& entry = file.records[i];
    total += entry.downloadCount;
    tool.out << std::right << std::setw(4) << i + 1 << std::setw(7) << entry.downloadCount
             << "  " << Trim(entry.fileName) << (entry.forcedFlag == 'Y' ? "  (forced)" : "")
             << "\n";
  }
  tool.out << "total " << total << " download(s) over " << shown << " entries\n";
  // The damage is reported after the table and as an error, so the counts that could be read are
  // shown and the command still fails. List says it before its table and returns 1.
  if (file.strayBytes != 0) throw ToolError(DamageReport(file));
  return 0;
}

}  // namespace verdax::vxsetup
