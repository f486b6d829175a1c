// forced list and forced clear: forced.dat, one 190-byte record per caller.
#include <map>
#include <sstream>

#include "catalogue/catalogue.h"
#include "catalogue/forced.h"
#include "call/call_log.h"
#include "vxsetup.h"

namespace verdax::vxsetup {

namespace {

constexpr std::string_view kForcedFile = "forced.dat";
constexpr std::size_t kCallerNameWidth = 30;

constexpr std::string_view kForcedHelp =
    "Usage: vxsetup forced list\n"
    "       vxsetup forced clear NAME\n"
    "\n"
    "forced.dat remembers, per caller, which forced catalogue entries the caller\n"
    "has already taken (by entry number). list shows every caller's entries,\n"
    "and under each caller when and on which node each forced file was taken,\n"
    "as verdax.log tells (the current log only, not the rotated ones); clear\n"
    "empties one caller's list, so the door asks for them all again.\n";

std::string DamageReport(const std::string& path, std::size_t size) {
  std::ostringstream text;
  text << path << " is damaged: " << size << " bytes is not a whole number of "
       << FORCED_RECORD_SIZE << "-byte records; it was left as it is";
  return text.str();
}

std::vector<int> EntryNumbers(std::string_view list) {
  // The list holds two-digit numbers three bytes apart, and the byte between them is not looked
  // at: "01 12" gives 1 from offset 0 and 12 from offset 3. A pair that is not two digits is
  // skipped, so blank padding yields no numbers.
  std::vector<int> numbers;
  for (std::size_t i = 0; i + 1 < list.size(); i += 3) {
    const char a = list[i], b = list[i + 1];
    if (a >= '0' && a <= '9' && b >= '0' && b <= '9') numbers.push_back((a - '0') * 10 + (b - '0'));
  }
  return numbers;
}

// verdax.log's "forced taken" lines, by caller as forced.dat stores the name.
std::map<std::string, std::vector<std::string>> ForcedTaken(const Tool& tool) {
  std::map<std::string, std::vector<std::string>> taken;
  const auto log = ReadFileIfPresent(BoardPath(tool, CALL_LOG_FILE));
  if (!log) return taken;
  std::istringstream lines(*log);
  std::string line;
  constexpr std::string_view kTaken = "forced taken ";
  while (std::getline(lines, line)) {
    const auto entry = ParseCallLogLine(line);
    if (!entry || !entry->event.starts_with(kTaken)) continue;
    // The key is cut to the width of the record's name field, so that a longer logged name can
    // still match the shortened one. Each caller's lines keep the order of the log.
    taken[entry->caller.substr(0, kCallerNameWidth)].push_back(
        "  took " + entry->event.substr(kTaken.size()) + " at " + entry->time + " on node " +
        entry->node + "\n");
  }
  return taken;
}

void List(Tool& tool) {
  const std::string path = BoardPath(tool, kForcedFile);
  const auto bytes = ReadFileIfPresent(path);
  // A missing or empty file is normal before the first forced file is taken and ends without an
  // error. From 1 to 189 bytes the same line is printed, but the command then fails.
  if (!bytes || bytes->size() < static_cast<std::size_t>(FORCED_RECORD_SIZE)) {
    tool.out << "no caller has a forced-file record yet\n";
    if (bytes && !bytes->empty()) throw ToolError(DamageReport(path, bytes->size()));
    return;
  }
  // The names of the entries as the catalogue has them now.
  std::vector<std::string> names;
  if (auto catalogue = ReadFileIfPresent(BoardPath(tool, "filebase.dat"))) {
    for (std::size_t at = 0; at + CATALOGUE_RECORD_SIZE <= catalogue->size();
         at += CATALOGUE_RECORD_SIZE) {
      std::string name = DecodeCatalogueRecord(
                             std::string_view(*catalogue).substr(at, CATALOGUE_RECORD_SIZE))
                             .fileName;
      // The set needs its explicit length of 2, as a plain literal would end at the NUL and strip
      // spaces only. A name that is all padding becomes empty but is still pushed, because a
      // name's place in the vector must stay its entry number minus one.
      const auto last = name.find_last_not_of(std::string_view(" \0", 2));
      name.erase(last == std::string::npos ? 0 : last + 1);
      const auto first = name.find_first_not_of(' ');
      names.push_back(first == std::string::npos ? std::string() : name.substr(first));
    }
  }
  const auto taken = ForcedTaken(tool);
  for (std::size_t at = 0; at + FORCED_RECORD_SIZE <= bytes->size(); at += FORCED_RECORD_SIZE) {
    const ForcedRecord record =
        DecodeForcedRecord(std::string_view(*bytes).substr(at, FORCED_RECORD_SIZE));
    tool.out << record.callerName << ":";
    const auto numbers = EntryNumbers(record.receivedList);
    if (numbers.empty()) tool.out << " nothing yet";
    for (int n : numbers) {
      tool.out << " " << n;
      // EntryNumbers can return 0 to 99, so a number may lie outside the present catalogue. It is
      // then printed without a name instead of being used as an index.
      if (n >= 1 && static_cast<std::size_t>(n) <= names.size()) {
        tool.out << " (" << names[static_cast<std::size_t>(n - 1)] << ")";
      }
    }
    tool.out << "\n";
    const auto took = taken.find(LogSafe(record.callerName, kLongestLoggedName));
    if (took != taken.end())
      for (const std::string& line : took->second) tool.out << line;
  }
  // With 400 bytes, the loop has shown the records at 0 and 190, and the 20 bytes left over are
  // reported here.
  if (bytes->size() % FORCED_RECORD_SIZE != 0) throw ToolError(DamageReport(path, bytes->size()));
}

void Clear(Tool& tool, const std::string& name) {
  const std::string path = BoardPath(tool, kForcedFile);
  // The door writes a caller's record under this lock.
  auto lock = tool.files->OpenLocked(kForcedFile, false);
  if (!lock) throw ToolError(path + ": no such file; no caller has a record yet");
  // The lock is a local that lives to the end of the function, so the read, the edit and the write
  // all fall within its lifetime.
  const std::string bytes = lock->ReadAt(0, lock->Size());
  if (bytes.size() % FORCED_RECORD_SIZE != 0) throw ToolError(DamageReport(path, bytes.size()));
  // The door stores names cut to their field.
  const std::string stored = name.substr(0, kCallerNameWidth);
  std::string updated = bytes;
  bool found = false;
  // The size check above makes every substr a full record. The loop does not stop at a match, so
  // if a name occurs twice both lists are emptied.
  for (std::size_t at = 0; at < bytes.size(); at += FORCED_RECORD_SIZE) {
    ForcedRecord record = DecodeForcedRecord(std::string_view(bytes).substr(at, FORCED_RECORD_SIZE));
    if (record.callerName != stored) continue;
    record.receivedList.clear();
    // Replacing in place leaves the other records untouched, but it relies on the encoded record
    // being exactly FORCED_RECORD_SIZE bytes; another length would shift all that follow.
    updated.replace(at, FORCED_RECORD_SIZE, EncodeForcedRecord(record));
    found = true;
  }
  if (!found) {
    throw ToolError("no caller called \"" + name + "\" in " + path +
                    " (names match exactly, letter case included)");
  }
  WriteFileAtomically(path, updated);
  tool.out << name << " will be asked for every forced entry again\n";
}

}  // namespace

int ForcedCommand(Tool& tool, Arguments args) {
  // Asking for help is a success and returns 0. Giving no action prints the same text to the error
  // stream and returns 2.
  if (args.WantsHelp() || args.Empty()) {
    (args.WantsHelp() ? tool.out : tool.err) << kForcedHelp;
    return args.WantsHelp() ? 0 : 2;
  }
  const std::string action = args.TakeWord("forced action (list or clear)");
  if (action == "list") {
    args.ExpectEnd();
    List(tool);
    return 0;
  }
  if (action == "clear") {
    const std::string name = args.TakeWord("caller NAME");
    args.ExpectEnd();
    Clear(tool, name);
    return 0;
  }
  throw UsageError("forced takes list or clear, not \"" + action + "\"");
}

}  // namespace verdax::vxsetup
