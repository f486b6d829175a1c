// vxsetup: the sysop's setup tool for a Verdax board directory. The commands
// share the door's own record codecs and scrambler, so the files they write
// are the files the door reads.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "call/node_status.h"

namespace verdax::vxsetup {

// A refusal or failure: the message is printed and the tool exits non-zero.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A command line the tool does not understand (exit code 2).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The words of a command line after the command names, with the board
// directory option already taken out.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {}
  [[nodiscard]] bool Empty() const { return words_.empty(); }
  [[nodiscard]] bool WantsHelp() const;
  // Removes "--name" and reports whether it was there.
  bool TakeFlag(std::string_view name);
  // Removes "--name VALUE" (or "--name=VALUE") and returns the value.
  std::optional<std::string> TakeOption(std::string_view name);
  // The next positional word; a UsageError naming what is missing.
  std::string TakeWord(std::string_view what);
  std::optional<std::string> TakeOptionalWord();
  // A UsageError when anything is left over.
  void ExpectEnd() const;

 private:
  std::vector<std::string> words_;
};

// Bytes below 0x20 (but new line and tab) and DEL as ^X: ESC is ^[. The C1
// controls as escapes: UTF-8 encoded ones (U+0080-U+009F) as \u0080..\u009F,
// and with utf8Output the raw bytes 0x80-0x9F that are no part of a UTF-8
// character as \x80..\x9F. Bidirectional marks, overrides and isolates
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) as "?".
[[nodiscard]] std::string VisibleText(std::string_view text, bool utf8Output);
// Whether the sysop's output is UTF-8: the first of LC_ALL, LC_CTYPE and LANG
// that is set names a UTF-8 locale, or names no character set (C, POSIX), or
// none is set: today's terminals are UTF-8.
[[nodiscard]] bool OutputIsUtf8(const Environment& environment);

// An output stream that passes everything through VisibleText; a UTF-8
// character split between two writes is shown whole.
class VisibleStream : public std::ostream {
 public:
  VisibleStream(std::ostream& target, bool utf8Output);
  ~VisibleStream() override;

 private:
  class Buffer : public std::streambuf {
   public:
    Buffer(std::ostream& target, bool utf8Output) : target_(target), utf8Output_(utf8Output) {}

   private:
    void Show(std::string_view bytes, bool final);
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize length) override;
    int sync() override;
    std::ostream& target_;
    bool utf8Output_;
    std::string pending_;  // the start of a UTF-8 character the next write ends
  };
  Buffer buffer_;
};

// Everything one run of a command works with.
struct Tool {
  // out and err show control bytes visibly (names and texts come from files a
  // caller's data reaches); rawOut is for a screen the sysop asked for as is.
  std::ostream& out;
  std::ostream& err;
  std::ostream& rawOut;
  std::string boardDir = ".";
  std::unique_ptr<Environment> environment{};
  std::unique_ptr<FileServices> files{};  // the door's own file lookups, from boardDir

  void Warn(std::string_view message) const;
  void Note(std::string_view message) const;
};

// --- files of the board directory (board_files.cpp) ---

// The host path of a name in the board directory, found case-blind as the
// door finds it (a missing file comes back under the name as given).
[[nodiscard]] std::string BoardPath(const Tool& tool, std::string_view name);
[[nodiscard]] bool PathExists(const std::string& path);
// Whole file; ToolError when it cannot be read.
[[nodiscard]] std::string ReadFileBytes(const std::string& path);
[[nodiscard]] std::optional<std::string> ReadFileIfPresent(const std::string& path);
// Through a new file in the same directory renamed over the target, keeping
// the old file's permissions: a crash leaves the old file or the new one.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// The plain screen sources vxsetup ships: the given directory, else
// <prefix>/share/verdax/screens beside the installed tool, else the source tree.
[[nodiscard]] std::string FindScreenSources(const std::optional<std::string>& given);

// --- the nodes in the door (who_command.cpp) ---

struct NodeReading {
  std::string node;        // as its file is named: "verdax-node<N>.status"
  std::string statusPath;  // in the board directory or this user's runtime one
  std::optional<NodeStatusRecord> record;  // nothing: a file of another form
  // Its lock is free: the door ended without its tidy-up (killed, or the
  // machine went down).
  bool gone = false;
  int64_t minutesLeft = -1;     // as the door counts them; -1 no limit
  int64_t nextMinuteInMs = 0;   // until that figure changes; 0 not at all
};
// Every node's status file, in node order; with clearGone a gone node's
// status and screen files are removed (its lock being free).
[[nodiscard]] std::vector<NodeReading> ReadNodes(const Tool& tool, bool clearGone);
// Whether a running door holds the node's lock (the board's or its twin in
// this user's runtime directory).
[[nodiscard]] bool NodeIsLive(const Tool& tool, const std::string& node);
// A node's status file as its door last wrote it; present false when there
// is none (also when it goes between two looks).
[[nodiscard]] std::optional<NodeStatusRecord> ReadNodeStatus(const std::string& path,
                                                             bool& present);
// This user's runtime directory of the board's node files, "" for none.
[[nodiscard]] std::string RuntimeNodeFiles(const Tool& tool);

// --- commands ---
int InitCommand(Tool& tool, Arguments args);
int ConfigCommand(Tool& tool, Arguments args);
int FilesCommand(Tool& tool, Arguments args);
int StatsCommand(Tool& tool, Arguments args);
int ScreensCommand(Tool& tool, Arguments args);
int ScrambleCommand(Tool& tool, Arguments args);
int ForcedCommand(Tool& tool, Arguments args);
int TryCommand(Tool& tool, Arguments args);
int WhoCommand(Tool& tool, Arguments args);
int SpyCommand(Tool& tool, Arguments args);

// A JSON string of text: UTF-8 as it is, other bytes as code page 437, and
// everything but printable ASCII as \u escapes (who_json.cpp).
[[nodiscard]] std::string JsonString(std::string_view text);
// who --json (who_json.cpp).
int WhoJson(Tool& tool);

// Where the door would read a setting otherwise than the sysop meant it.
[[nodiscard]] std::vector<std::string> SettingWarnings(std::string_view name,
                                                       std::string_view value);

// Where lines 5 and 6 (with line 1) give the protocol program a port option
// that names no link: the door opens another port than the tail says.
[[nodiscard]] std::vector<std::string> PortOptionWarnings(std::string_view bbsType,
                                                          std::string_view irqSetting,
                                                          std::string_view portAddressSetting);

// The longest board name the shipped screens keep inside their frames.
inline constexpr std::size_t kLongestBoardName = 40;

// Where the door, started in this board directory, would not find what a
// setting names (a drop-file directory, the protocol program).
[[nodiscard]] std::vector<std::string> BoardSettingWarnings(const Tool& tool,
                                                            std::string_view name,
                                                            std::string_view value);
// A configuration file the door reads otherwise than an editor shows it (a
// UTF-8 byte-order mark before line 1).
[[nodiscard]] std::vector<std::string> ConfigFileWarnings(const std::string& path,
                                                          std::string_view bytes);
// A catalogue name no file matches, looked up as the door looks it up.
[[nodiscard]] std::vector<std::string> CatalogueNameWarnings(const Tool& tool,
                                                             const std::string& name);

// Builds the door's scrambled screens and copies the notices from srcDir into
// boardDir; returns the names written.
std::vector<std::string> BuildScreens(Tool& tool, const std::string& srcDir);

// The whole tool: args as given after the program name. Returns the exit code.
int RunVxsetup(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace verdax::vxsetup
