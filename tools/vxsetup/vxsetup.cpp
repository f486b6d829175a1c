// Command dispatch, the argument reader and the top-level help.
#include "vxsetup.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/host_factories.h"

namespace verdax::vxsetup {

namespace {

// Turns one command line into one call of a command function and an exit code. RunVxsetup splits
// the words into those before and those after the command, fills a Tool with streams, board
// directory, environment and file services, and hands the later words over as Arguments. The Take
// methods erase what they match, so a command takes its options before its positional words and
// calls ExpectEnd last to refuse leftovers. Failures travel as exceptions to the handlers at the
// end of RunVxsetup.
constexpr std::string_view kUsage =
    "Usage: vxsetup [--dir BOARD_DIR] COMMAND ...\n"
    "\n"
    "Sets up and looks after a Verdax board directory (default: the current one).\n"
    "\n"
    "Commands and their options:\n"
    "  init [DIR] [--bbs NAME] [--sysop NAME] [--screens SRC_DIR]\n"
    "                                a new board: VERDAX.CFG, filebase.dat, the screens\n"
    "  init --sample DIR             a copy of the sample board to log on to\n"
    "  config [--file NODE.CFG] show\n"
    "                                the ten settings of VERDAX.CFG (or of a node file)\n"
    "  config [--file NODE.CFG] set NAME VALUE\n"
    "                                change one setting; warns where the door would\n"
    "                                misread it\n"
    "  files list                    the catalogue, with the page and row of each entry\n"
    "  files add FILE --desc TEXT [--level N] [--forced]\n"
    "  files set N [--file FILE] [--desc TEXT] [--level N] [--forced|--not-forced]\n"
    "  files remove N                remove entry N (later entries move up)\n"
    "  files move N M                move entry N to place M\n"
    "  files import DIR [--level N] [--dry-run]\n"
    "                                the files of DIR, with their FILE_ID.DIZ,\n"
    "                                DESCRIPT.ION or FILES.BBS descriptions\n"
    "  files repair                  find a damaged filebase.dat's records again\n"
    "  screens build SRC_DIR [DIR]   scramble the door's screens from their sources\n"
    "  screens show FILE             a scrambled screen, unscrambled, to standard output\n"
    "  scramble FILE...              scramble (or unscramble) files in place\n"
    "  forced list                   which callers have taken which forced entries\n"
    "  forced clear NAME             make a caller take the forced entries again\n"
    "  stats                         download counts per entry\n"
    "  try [--rip] [--level N] [--name NAME] [--minutes N] [--print]\n"
    "                                a local logon on the board in this terminal,\n"
    "                                before the BBS starts the door\n"
    "  try --telnet PORT [--rip] [--level N] [--name NAME] [--minutes N]\n"
    "                                one telnet call on 127.0.0.1:PORT instead\n"
    "  who [--watch|--json]          every node in the door now and what it does\n"
    "  spy NODE [--once]             that node's local screen, live, read-only\n"
    "\n"
    "--dir BOARD_DIR points any command at another board. Every command takes\n"
    "--help; man vxsetup lists the warnings. The guide, with the board recipes:\n"
    "/usr/share/doc/verdax/README.md (PREFIX/share/doc/verdax after make install).\n";

bool IsHelp(std::string_view word) { return word == "--help" || word == "-h" || word == "help"; }

}  // namespace

bool Arguments::WantsHelp() const {
  // Looks without removing. A bare "help" does not count here, unlike in IsHelp, because after the
  // command it can be an ordinary word such as a file name.
  return std::any_of(words_.begin(), words_.end(),
                     [](const std::string& w) { return w == "--help" || w == "-h"; });
}

// Matches the whole word and removes the first one only: with "--watch --watch" the second stays
// behind for ExpectEnd to refuse.
bool Arguments::TakeFlag(std::string_view name) {
  auto found = std::find(words_.begin(), words_.end(), name);
  if (found == words_.end()) return false;
  words_.erase(found);
  return true;
}

std::optional<std::string> Arguments::TakeOption(std::string_view name) {
  // The "=" belongs to the prefix, so that asking for "--level" does not match "--levels=3".
  const std::string prefix = std::string(name) + "=";
  for (auto word = words_.begin(); word != words_.end(); ++word) {
    if (*word == name) {
      if (word + 1 == words_.end()) throw UsageError(std::string(name) + " needs a value");
      // Copied before the erase, which invalidates the iterator. The next word is the value
      // whatever it looks like: "--name --print" gives "--print".
      std::string value = *(word + 1);
      words_.erase(word, word + 2);
      return value;
    }
    if (word->rfind(prefix, 0) == 0) {
      // "--desc=" gives an empty string, which a caller can tell from nullopt, the option not
      // being there.
      std::string value = word->substr(prefix.size());
      words_.erase(word);
      return value;
    }
  }
  return std::nullopt;
}

std::optional<std::string> Arguments::TakeOptionalWord() {
  for (auto word = words_.begin(); word != words_.end(); ++word) {
    // Words with two leading dashes stay for ExpectEnd, while "-" or "-x" counts as positional. An
    // option's value still in the list looks positional too: from "--level 5 DIR" this returns "5"
    // unless TakeOption("--level") ran first.
    if (word->size() > 1 && word->rfind("--", 0) == 0) continue;
    std::string value = *word;
    words_.erase(word);
    return value;
  }
  return std::nullopt;
}

std::string Arguments::TakeWord(std::string_view what) {
  auto word = TakeOptionalWord();
  if (!word) throw UsageError("missing " + std::string(what));
  return *word;
}

// Only the first leftover word is named, and its leading dashes choose between the two messages.
void Arguments::ExpectEnd() const {
  if (words_.empty()) return;
  if (words_.front().rfind("--", 0) == 0) throw UsageError("unknown option " + words_.front());
  throw UsageError("unexpected word \"" + words_.front() + "\"");
}

int RunVxsetup(const std::vector<std::string>& args, std::ostream& rawOut,
               std::ostream& rawErr) {
  // Made before the Tool, since the environment decides how the two streams show bytes above 0x7F.
  std::unique_ptr<Environment> environment = MakeHostEnvironment();
  const bool utf8 = OutputIsUtf8(*environment);
  VisibleStream out(rawOut, utf8);
  VisibleStream err(rawErr, utf8);
  // Tool keeps references to these streams, so they are declared before it; they stand outside the
  // try so that the handlers can still write to err.
  Tool tool{out, err, rawOut};
  try {
    // In order: --dir and --help may come before the command word; every
    // other word after the command belongs to the command.
    std::optional<std::string> command;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& word = args[i];
      // Tested before the check for a command, so --dir is taken anywhere on the line: "files list
      // --dir /b" works like "--dir /b files list". The last one given wins.
      if (word == "--dir") {
        if (i + 1 == args.size()) throw UsageError("--dir needs a value");
        tool.boardDir = args[++i];
      } else if (word.rfind("--dir=", 0) == 0) {
        // 6 is the length of "--dir=". An empty rest is refused after the loop, together with an
        // empty word after "--dir".
        tool.boardDir = word.substr(6);
      } else if (command) {
        rest.push_back(word);
      } else if (IsHelp(word)) {
        // Reached only while no command has been seen; a later --help goes into rest and is
        // answered by the command itself.
        out << kUsage;
        return 0;
      } else if (word.rfind("-", 0) == 0) {
        throw UsageError("unknown option " + word + " (vxsetup --help lists the commands)");
      } else {
        command = word;
      }
    }
    if (!command) {
      // Usage nobody asked for goes to err with exit code 2, so a script does not take it for a
      // command's output.
      err << kUsage;
      return 2;
    }
    if (tool.boardDir.empty()) throw UsageError("--dir needs a directory");

    // The commands that need an existing directory. An unknown command is not among them, so it
    // gets its own usage error further down even when the directory is missing.
    const bool needsBoard = *command == "config" || *command == "files" ||
                            *command == "stats" || *command == "forced" || *command == "try" ||
                            *command == "who" || *command == "spy";
    std::error_code error;
    // With the error_code overload a path that cannot be examined gives false instead of throwing,
    // and so ends in the same message as a missing one.
    if (needsBoard && !std::filesystem::is_directory(tool.boardDir, error)) {
      throw ToolError("no such board directory: " + tool.boardDir);
    }
    // The local pointer is null from here on; use tool.environment.
    tool.environment = std::move(environment);
    tool.files = MakeHostFileServices(*tool.environment, tool.boardDir);
    Arguments commandArgs(std::move(rest));
    if (*command == "init") return InitCommand(tool, std::move(commandArgs));
    if (*command == "config") return ConfigCommand(tool, std::move(commandArgs));
    if (*command == "files") return FilesCommand(tool, std::move(commandArgs));
    if (*command == "stats") return StatsCommand(tool, std::move(commandArgs));
    if (*command == "screens") return ScreensCommand(tool, std::move(commandArgs));
    if (*command == "scramble") return ScrambleCommand(tool, std::move(commandArgs));
    if (*command == "forced") return ForcedCommand(tool, std::move(commandArgs));
    if (*command == "try") return TryCommand(tool, std::move(commandArgs));
    if (*command == "who") return WhoCommand(tool, std::move(commandArgs));
    if (*command == "spy") return SpyCommand(tool, std::move(commandArgs));
    throw UsageError("unknown command \"" + *command + "\" (vxsetup --help lists them)");
  } catch (const UsageError& error) {
    // UsageError must be caught ahead of std::exception, its base, or a mistyped command line
    // would exit with 1 instead of 2. The message may quote words from the command line, and err
    // shows their control bytes visibly.
    err << "vxsetup: " << error.what() << "\n";
    return 2;
  } catch (const ToolError& error) {
    err << "vxsetup: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    err << "vxsetup: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace verdax::vxsetup
