// screens build/show and scramble: the door's own screen files.
#include <array>
#include <filesystem>

#include "platform/host_factories.h"
#include "terminal/scrambler.h"
#include "vxsetup.h"

namespace verdax::vxsetup {

namespace {

// Turns plain ANSI and RIP sources into the screen files the door reads, and turns scrambled files
// back into plain ones. One table pairs source names with board names and says which are
// scrambled; BuildScreens walks it twice, first reading, then writing. ScrambleBytes with the one
// screen key serves both directions, so show and scramble need no separate unscrambling. Both
// commands take all their words and call ExpectEnd before they touch a file.
constexpr std::string_view kScreensHelp =
    "Usage: vxsetup screens build SRC_DIR [DIR]\n"
    "       vxsetup screens show FILE\n"
    "\n"
    "build: scrambles the door's own screens from their plain sources in SRC_DIR\n"
    "into DIR (default: the board directory):\n"
    "  opening.ans -> mx010.001   opening.rip -> mx020.002\n"
    "  help.ans    -> mx030.003   help.rip    -> mx040.004\n"
    "and copies the notice screens secsorry.ans, secsorry.rip, forced.ans and\n"
    "forced.rip as they are (the door shows them unscrambled).\n"
    "show: writes a scrambled screen file, unscrambled, to standard output.\n";

constexpr std::string_view kScrambleHelp =
    "Usage: vxsetup scramble FILE...\n"
    "\n"
    "Scrambles each FILE in place with the door's screen-file key. The scrambling\n"
    "is its own inverse: run it again to get the plain file back. Each file is\n"
    "replaced whole, never left half-done.\n";

// One row of the table: source is looked up in SRC_DIR, target is the name written in the board
// directory. The scrambled flag has a second use in BuildScreens: a scrambled screen is required,
// while a plain one may be absent with a warning.
struct ScreenSource {
  const char* source;
  const char* target;
  bool scrambled;
};
constexpr std::array<ScreenSource, 8> kScreens = {{
    {"opening.ans", "mx010.001", true},
    {"opening.rip", "mx020.002", true},
    {"help.ans", "mx030.003", true},
    {"help.rip", "mx040.004", true},
    {"secsorry.ans", "secsorry.ans", false},
    {"secsorry.rip", "secsorry.rip", false},
    {"forced.ans", "forced.ans", false},
    {"forced.rip", "forced.rip", false},
}};

}  // namespace

// Returns one report line per file written, in table order. Throws ToolError before the first
// write if a required source is absent.
std::vector<std::string> BuildScreens(Tool& tool, const std::string& srcDir) {
  namespace fs = std::filesystem;
  // Read every source first, so a missing one leaves the board untouched.
  std::vector<std::pair<const ScreenSource*, std::string>> found;
  // Gathers the absent names, each with a leading space, so one error names them together: "SRC
  // lacks the screen sources opening.ans help.rip".
  std::string missing;
  for (const auto& screen : kScreens) {
    auto bytes = ReadFileIfPresent((fs::path(srcDir) / screen.source).string());
    if (bytes) {
      // The pointer stays valid because kScreens has static storage; the bytes are moved, not
      // copied.
      found.emplace_back(&screen, std::move(*bytes));
    } else if (screen.scrambled) {
      missing += std::string(" ") + screen.source;
    } else {
      tool.Warn(std::string("no ") + screen.source + " in " + srcDir +
                "; the door shows a plain notice without it");
    }
  }
  if (!missing.empty()) throw ToolError(srcDir + " lacks the screen sources" + missing);
  std::vector<std::string> written;
  for (auto& [screen, bytes] : found) {
    const std::string target = BoardPath(tool, screen->target);
    WriteFileAtomically(target, screen->scrambled ? ScrambleBytes(bytes, ScreenFileKey()) : bytes);
    std::string line = screen->target;
    // Pads the name to a 15-character column: "mx010.001" has 9 characters and gets 6 spaces.
    line.resize(15, ' ');
    written.push_back(line + (screen->scrambled ? "scrambled from " : "copied from ") +
                      screen->source);
  }
  return written;
}

int ScreensCommand(Tool& tool, Arguments args) {
  if (args.WantsHelp() || args.Empty()) {
    (args.WantsHelp() ? tool.out : tool.err) << kScreensHelp;
    return args.WantsHelp() ? 0 : 2;
  }
  const std::string action = args.TakeWord("screens action (build or show)");
  if (action == "build") {
    const std::string srcDir = args.TakeWord("SRC_DIR");
    // A DIR given here replaces the directory from --dir for the rest of the command.
    if (auto dir = args.TakeOptionalWord()) tool.boardDir = *dir;
    args.ExpectEnd();
    std::error_code error;
    if (!std::filesystem::is_directory(srcDir, error)) {
      throw ToolError(srcDir + ": no such directory");
    }
    // The error of this call is not looked at; the directory test after it decides, so a directory
    // that already exists passes too.
    std::filesystem::create_directories(tool.boardDir, error);
    if (!std::filesystem::is_directory(tool.boardDir, error)) {
      throw ToolError("cannot make the directory " + tool.boardDir);
    }
    // The file services were made for the earlier board directory, so they are made again now that
    // DIR may have changed it and the directory exists.
    tool.files = MakeHostFileServices(*tool.environment, tool.boardDir);
    for (const auto& line : BuildScreens(tool, srcDir)) tool.out << line << "\n";
    return 0;
  }
  if (action == "show") {
    const std::string file = args.TakeWord("FILE");
    args.ExpectEnd();
    const std::string plain = ScrambleBytes(ReadFileBytes(file), ScreenFileKey());
    // Goes to rawOut because tool.out would show the escape bytes of the screen as ^[ text.
    tool.rawOut.write(plain.data(), static_cast<std::streamsize>(plain.size()));
    tool.rawOut.flush();
    return 0;
  }
  throw UsageError("screens takes build or show, not \"" + action + "\"");
}

int ScrambleCommand(Tool& tool, Arguments args) {
  if (args.WantsHelp() || args.Empty()) {
    (args.WantsHelp() ? tool.out : tool.err) << kScrambleHelp;
    return args.WantsHelp() ? 0 : 2;
  }
  std::vector<std::string> names;
  // TakeOptionalWord passes over words that begin with "--", so a mistyped option stays behind and
  // ExpectEnd rejects it before a file is read.
  for (auto word = args.TakeOptionalWord(); word; word = args.TakeOptionalWord()) {
    names.push_back(*word);
  }
  args.ExpectEnd();
  // Every file is read before the first is changed: one missing name changes nothing.
  std::vector<std::string> contents;
  for (const auto& name : names) contents.push_back(ReadFileBytes(name));
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A name given twice is scrambled once, not undone, since both copies of its contents were
    // read before the first write. If a write fails, the files before it in the list stay changed.
    WriteFileAtomically(names[i], ScrambleBytes(std::move(contents[i]), ScreenFileKey()));
    tool.out << names[i] << "\n";
  }
  return 0;
}

}  // namespace verdax::vxsetup
