// init: a new board directory, empty or as a copy of the sample board.
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/host_factories.h"
#include "vxsetup.h"

namespace verdax::vxsetup {

namespace {

namespace fs = std::filesystem;

// Makes a board directory in one of two ways. Without --sample, InitCommand builds the screens,
// adds an empty catalogue if there is none and writes a fresh configuration. With --sample,
// InitSample copies a ready board and fills its catalogue by running the files command for each
// entry line of catalogue.txt. Both find the screen sources before they write anything, and both
// point tool.boardDir and tool.files at the new directory before they call helpers such as
// BuildScreens, which learn the target from tool.
constexpr std::string_view kConfigFile = "VERDAX.CFG";
constexpr std::string_view kCatalogueFile = "filebase.dat";
constexpr std::string_view kSampleCatalogue = "catalogue.txt";

constexpr std::string_view kInitHelp =
    "Usage: vxsetup init [DIR] [--bbs NAME] [--sysop NAME] [--screens SRC_DIR]\n"
    "       vxsetup init --sample DIR [--screens SRC_DIR]\n"
    "\n"
    "Makes DIR (default: the board directory) a working board: VERDAX.CFG with\n"
    "values for a Linux host, an empty filebase.dat (an existing one is kept), the\n"
    "door's scrambled screens mx010.001..mx040.004 and the notice screens\n"
    "secsorry.ans/.rip and forced.ans/.rip. Refuses a directory that already has\n"
    "a VERDAX.CFG.\n"
    "\n"
    "--sample DIR copies the sample board (its VERDAX.CFG, a DOOR.SYS for a local\n"
    "logon, FILES/) into DIR, which must be new or empty, fills its filebase.dat\n"
    "from its catalogue.txt and builds its screens: cd DIR && verdax logs you on.\n"
    "The installed sample board itself is the package's, under /usr/share, where\n"
    "the door writes nothing.\n"
    "\n"
    "The guide: /usr/share/doc/verdax/README.md (or README.md of the source tree).\n";

std::string DefaultConfig(const std::string& bbsName, const std::string& sysopName) {
  const std::array<std::string, 10> values = {
      "GENERIC", ".", "N", "0", "0", "0", "verdax-sz", sysopName, bbsName, "."};
  std::string bytes;
  for (const auto& value : values) bytes += value + "\r\n";
  return bytes;
}

// The sample board vxsetup ships: <prefix>/share/verdax/examples/board beside
// the installed tool, else the source tree's.
std::string FindSampleBoard() {
  std::vector<fs::path> candidates;
  std::error_code error;
  // For a tool at /usr/bin/vxsetup the two parent_path calls give /usr, and so
  // /usr/share/verdax/examples/board. The link names the running program however it was started;
  // where it cannot be read, this candidate is left out.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    candidates.push_back(self.parent_path().parent_path() / "share/verdax/examples/board");
  }
#ifdef VXSETUP_SOURCE_SAMPLE
  candidates.emplace_back(VXSETUP_SOURCE_SAMPLE);
#endif
  for (const auto& candidate : candidates) {
    // A directory counts only if it holds catalogue.txt, which InitSample needs for its entries.
    // Otherwise the next candidate is tried, and the error lists every place looked in.
    if (fs::is_regular_file(candidate / kSampleCatalogue, error)) return candidate.string();
  }
  std::string tried;
  for (const auto& candidate : candidates) tried += "\n  " + candidate.string();
  throw ToolError("cannot find the sample board. Looked in:" + tried);
}

std::string Trimmed(std::string text) {
  // Blanks inside the text are kept. With \r in the set, a file with CRLF line ends reads the same
  // as one with LF. Text that is all blanks returns early, since substr would throw on npos as its
  // start.
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// catalogue.txt: "FILE | LEVEL | Y for forced | DESCRIPTION" a line, "#" a comment.
void AddSampleEntries(Tool& tool, const std::string& catalogueText) {
  std::istringstream lines(catalogueText);
  for (std::string line; std::getline(lines, line);) {
    line = Trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    // "A.ZIP | 10 | | A tool" gives four fields, the third empty. getline yields no field after a
    // final bar, so a line without a description has three and is refused; a bar inside the
    // description makes five and is refused too.
    for (std::string field; std::getline(split, field, '|');) fields.push_back(Trimmed(field));
    if (fields.size() != 4) {
      throw ToolError("catalogue.txt: not FILE | LEVEL | Y | DESCRIPTION: " + line);
    }
    // Entries go through the same add command that a sysop would type, so the sample gets no
    // separate way of writing records. An empty level becomes 0, and only an exact Y makes the
    // entry forced.
    std::vector<std::string> words = {"add",    fields[0], "--desc", fields[3],
                                      "--level", fields[1].empty() ? "0" : fields[1]};
    if (fields[2] == "Y") words.emplace_back("--forced");
    FilesCommand(tool, Arguments(std::move(words)));
  }
}

int InitSample(Tool& tool, const std::string& target, const std::optional<std::string>& screens) {
  const std::string sample = FindSampleBoard();
  const std::string sources = FindScreenSources(screens);
  std::error_code error;
  // A target that does not exist passes, as does an empty directory. A file or a directory with
  // anything in it is refused, so the copy cannot mix with or overwrite what is there.
  if (fs::exists(target, error) && !(fs::is_directory(target, error) && fs::is_empty(target, error))) {
    throw ToolError(target + " is not a new or empty directory: --sample copies the sample "
                             "board into one");
  }
  fs::create_directories(target, error);
  // The copy runs only if the directory could be made, and both steps share one error code, so the
  // test below reports whichever failed.
  if (!error) fs::copy(sample, target, fs::copy_options::recursive, error);
  if (error) throw ToolError("cannot copy " + sample + " to " + target + ": " + error.message());
  // The copy is the sysop's own, whatever the package's modes were.
  for (const auto& entry : fs::recursive_directory_iterator(target, error)) {
    // The bits are added to those already there, so a file copied as 0444 becomes 0644 and one
    // that was executable stays so. Later steps and the sysop need to write to these files.
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add, error);
  }

  // These two belong together and must come before the calls below: BoardPath, FilesCommand and
  // BuildScreens are given only tool, and would otherwise work on the directory it named before.
  tool.boardDir = target;
  tool.files = MakeHostFileServices(*tool.environment, tool.boardDir);
  // Any filebase.dat that came with the copy is replaced by an empty one, so the catalogue holds
  // just what catalogue.txt lists.
  WriteFileAtomically(BoardPath(tool, kCatalogueFile), "");
  tool.out << "The sample board, copied from " << sample << " into " << target << ":\n";
  AddSampleEntries(tool, ReadFileBytes(BoardPath(tool, kSampleCatalogue)));
  for (const auto& name : BuildScreens(tool, sources)) tool.out << "  " << name << "\n";
  tool.out << "\nLog on to it locally (DOOR.SYS line 1 is COM0:, you are the caller):\n"
           << "  cd " << target << " && verdax\n"
           << "or try it as a caller of your own: vxsetup --dir " << target << " try\n";
  return 0;
}

}  // namespace

int InitCommand(Tool& tool, Arguments args) {
  if (args.WantsHelp()) {
    tool.out << kInitHelp;
    return 0;
  }
  const auto sampleGiven = args.TakeOption("--sample");
  // Both names are taken even when --sample is present, so that the refusal below can explain
  // itself; left in place, they would still be there when ExpectEnd runs.
  const auto bbsGiven = args.TakeOption("--bbs");
  const auto sysopGiven = args.TakeOption("--sysop");
  // The options are kept beside the values with defaults filled in, because the hints at the end
  // are printed only for a name that was not given.
  const std::string bbsName = bbsGiven.value_or("A Verdax Board");
  const std::string sysopName = sysopGiven.value_or("Sysop");
  const auto screensGiven = args.TakeOption("--screens");
  if (sampleGiven) {
    args.ExpectEnd();
    if (bbsGiven || sysopGiven) {
      throw UsageError("--sample keeps the sample board's VERDAX.CFG: change its names "
                       "afterwards with vxsetup config set");
    }
    return InitSample(tool, *sampleGiven, screensGiven);
  }
  // A DIR given here replaces the board directory tool already had; without one, that directory is
  // used.
  if (auto dir = args.TakeOptionalWord()) tool.boardDir = *dir;
  args.ExpectEnd();

  // Everything that can refuse is checked before the first file is written.
  const std::string sources = FindScreenSources(screensGiven);
  std::error_code error;
  // An existing directory is not an error here, which lets init fill one that already holds files.
  // The second test catches a path that is something other than a directory.
  std::filesystem::create_directories(tool.boardDir, error);
  if (error || !std::filesystem::is_directory(tool.boardDir)) {
    throw ToolError("cannot make the board directory " + tool.boardDir);
  }
  tool.files = MakeHostFileServices(*tool.environment, tool.boardDir);
  const std::string configPath = BoardPath(tool, kConfigFile);
  if (PathExists(configPath)) {
    throw ToolError(configPath + " already exists; change it with vxsetup config set");
  }

  const std::vector<std::string> screens = BuildScreens(tool, sources);
  const std::string cataloguePath = BoardPath(tool, kCatalogueFile);
  // This must be asked before the write, since afterwards the file exists either way and the
  // summary could not tell a kept catalogue from a new one.
  const bool keptCatalogue = PathExists(cataloguePath);
  if (!keptCatalogue) WriteFileAtomically(cataloguePath, "");
  // The configuration is written last because its presence makes init refuse. If building the
  // screens or writing the catalogue throws, no VERDAX.CFG is left and the same command can be run
  // again.
  WriteFileAtomically(configPath, DefaultConfig(bbsName, sysopName));

  tool.out << "A Verdax board in " << tool.boardDir << ":\n"
           << "  VERDAX.CFG     written\n"
           << "  filebase.dat   " << (keptCatalogue ? "kept as it was" : "empty") << "\n";
  for (const auto& name : screens) tool.out << "  " << name << "\n";
  // By now the names are in the file: these warnings advise the sysop and do not change the
  // result, which is still 0.
  for (const auto& warning : SettingWarnings("bbsName", bbsName)) tool.Warn(warning);
  for (const auto& warning : SettingWarnings("sysopName", sysopName)) tool.Warn(warning);
  tool.out << "\nNext:\n";
  if (!sysopGiven) {
    tool.out << "  vxsetup --dir " << tool.boardDir << " config set sysopName \"Your Name\"\n";
  }
  if (!bbsGiven) {
    tool.out << "  vxsetup --dir " << tool.boardDir << " config set bbsName \"Your Board\"\n";
  }
  tool.out << "  vxsetup --dir " << tool.boardDir
           << " config set dropFileDir /path/to/your/drop/files\n"
           << "  vxsetup --dir " << tool.boardDir
           << " files add FILE.ZIP --desc \"What it is\"   (up to 52 files)\n"
           << "  vxsetup --dir " << tool.boardDir
           << " try                    (a local logon: you are the caller)\n"
           << "  Then have the BBS start verdax in " << tool.boardDir
           << " with VERDAX_COM1 naming the caller's link: the board recipes are in\n"
           << "  /usr/share/doc/verdax/README.md (PREFIX/share/doc/verdax for make install).\n";
  return 0;
}

}  // namespace verdax::vxsetup
