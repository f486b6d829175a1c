// config show and config set: VERDAX.CFG, ten settings by line.
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "platform/host_factories.h"
#include "session/configuration.h"
#include "vxsetup.h"

namespace verdax::vxsetup {

namespace {

// Taken when --file gives no other name; ConfigPath hands either one to BoardPath.
constexpr std::string_view kConfigFile = "VERDAX.CFG";

constexpr std::string_view kConfigHelp =
    "Usage: vxsetup config [--file NAME] show\n"
    "       vxsetup config [--file NAME] set NAME VALUE\n"
    "\n"
    "Shows or changes the ten settings of VERDAX.CFG (or of a node file such as\n"
    "verdax2.cfg given with --file), by name:\n"
    "   1 bbsType  2 dropFileDir  3 multiNode  4 baudRate  5 irqSetting\n"
    "   6 portAddressSetting  7 protocolProgram  8 sysopName  9 bbsName\n"
    "  10 activityLogDir\n"
    "Values are stored exactly as given (the door does not trim them); values the\n"
    "door would misread are warned about. Lines 11 and later are kept.\n";

// The lines of a configuration file and the line end it uses.
struct ConfigText {
  // Line N of the file is lines[N - 1]. A file of fewer than ten lines simply gives a shorter
  // vector, so check the size before indexing.
  std::vector<std::string> lines;
  std::string lineEnd = "\r\n";
};

// CR LF, a lone CR and a lone LF each end a line. The first line end met becomes the one
// JoinConfig writes everywhere, so a file of mixed ends comes out uniform. "A\r\n\r\nB" gives "A",
// "" and "B"; empty bytes give no lines and the default CR LF.
ConfigText SplitConfig(std::string_view bytes) {
  ConfigText text;
  bool lineEndSeen = false;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    std::string end(1, c);
    // The pair counts as one end. Taken as two, it would add an empty line after each real one and
    // move every later setting off its line number.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      end = "\r\n";
      ++i;
    }
    if (!lineEndSeen) text.lineEnd = end;
    lineEndSeen = true;
    text.lines.push_back(line);
    line.clear();
  }
  // A last line without an end is kept, while a file that ends properly gains no extra empty line.
  if (!line.empty()) text.lines.push_back(line);
  return text;
}

// The last line gets a line end too, so a file that lacked one has it after a rewrite.
std::string JoinConfig(const ConfigText& text) {
  std::string bytes;
  for (const auto& line : text.lines) bytes += line + text.lineEnd;
  return bytes;
}

// Letter case does not matter. The result points into kSettingNames, and its name member is the
// spelling SettingWarnings compares with; nullptr means no such setting.
const SettingName* FindSetting(std::string_view name) {
  for (const auto& setting : kSettingNames) {
    std::string_view known = setting.name;
    // The lengths are compared first because std::equal reads as many characters from name as
    // known has.
    if (known.size() == name.size() &&
        std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return &setting;
    }
  }
  return nullptr;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Only spaces are removed, not tabs; a value of nothing but spaces gives an empty string.
std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Empty text is no number, so an empty baudRate is warned about.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
}

// Lower-case a..f is refused on purpose: "2E8" passes where "2e8" does not.
bool UpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::string Quoted(std::string_view value) { return "\"" + std::string(value) + "\""; }

}  // namespace

// Where the door would read a value otherwise than the sysop meant it.
std::vector<std::string> SettingWarnings(std::string_view name, std::string_view value) {
  // The name is compared exactly, so callers pass the spelling from kSettingNames; an unknown name
  // gives no warnings. The value comes as stored, blanks included, since the door does not trim
  // it.
  std::vector<std::string> warnings;
  const std::string shown = std::string(name) + " " + Quoted(value);
  const std::string trimmed = Trimmed(value);
  if (name == "bbsType") {
    // Warns only when the blanks make the difference: "WILDCAT " is caught, "wildcat" passes, and
    // another board's name is left alone.
    if (Upper(trimmed) == "WILDCAT" && Upper(value) != "WILDCAT") {
      warnings.push_back(shown + " has blanks around WILDCAT: the door will not take this board "
                                 "for a Wildcat board");
    }
  } else if (name == "multiNode") {
    if (value != "Y" && value != "N") {
      warnings.push_back(shown + ": multi-node mode is on only for exactly \"Y\" (upper case, "
                                 "nothing else on the line); the door keeps it off");
    }
  } else if (name == "baudRate") {
    if (!AllDigits(value)) {
      warnings.push_back(shown + " is not a whole number of bits per second (0 keeps the "
                                 "line's speed)");
    }
  } else if (name == "irqSetting") {
    if (value != "0" && Upper(value) != "FOSSIL" && !AllDigits(value)) {
      warnings.push_back(shown + " is not FOSSIL, 0 or an interrupt number");
    }
  } else if (name == "portAddressSetting") {
    // Exactly three characters: "2E8" passes, "2e8" and "02E8" are warned about. DIGI is accepted
    // in either case.
    const bool hex = value.size() == 3 && std::all_of(value.begin(), value.end(), UpperHex);
    if (!hex && value != "0" && Upper(value) != "DIGI") {
      warnings.push_back(shown + " is not three upper-case hexadecimal digits (such as 2E8), "
                                 "0 or DIGI");
    }
  } else if (name == "protocolProgram") {
    // Blanks alone count as empty here, and then the check for an extension is passed over.
    if (trimmed.empty()) {
      warnings.push_back("protocolProgram is empty: downloads cannot run");
    } else if (value.find('.') != std::string_view::npos) {
      warnings.push_back(shown + " should be the program's name without an extension");
    }
  } else if (name == "dropFileDir" || name == "activityLogDir") {
    // The test for empty must come first, since back() on an empty view is undefined.
    if (!value.empty() && (value.back() == '\\' || value.back() == '/')) {
      warnings.push_back(shown + " should not end in a separator: the door adds one");
    }
    if (name == "dropFileDir" && value.empty()) {
      warnings.push_back("dropFileDir is empty: the door would look for \\DOOR.SYS at the root");
    }
  } else if (name == "bbsName") {
    if (value.size() > kLongestBoardName) {
      warnings.push_back("bbsName is " + std::to_string(value.size()) +
                         " characters: the notice screens keep up to " +
                         std::to_string(kLongestBoardName) +
                         " inside their frames (the selection screen's header 48); the door "
                         "shows the whole name, so a longer one runs over them");
    }
  } else if (name == "sysopName") {
    // A value of blanks only is caught as well, because it trims to nothing; an empty value equals
    // its trimmed form and passes.
    if (trimmed != value) {
      warnings.push_back(shown + " has blanks at an end: it will never equal a caller's name");
    }
  }
  return warnings;
}

// The door opens the port named by line 6 only in its address row (an
// interrupt number with three upper-case hex digits), and the DIGI port for
// FOSSIL + DIGI on Wildcat boards; with any other non-zero line 6 it opens
// the DOOR.SYS port, yet still tells the protocol program "portx ADDR,IRQ".
std::vector<std::string> PortOptionWarnings(std::string_view bbsType, std::string_view irqSetting,
                                            std::string_view portAddressSetting) {
  if (portAddressSetting == "0") return {};  // "port N": the DOOR.SYS port, as opened
  const std::string irq = Upper(irqSetting);
  const std::string address = Upper(portAddressSetting);
  // Tested on the setting as stored, not on the upper-cased copy, so "2e8" does not make an
  // address row even though address would read "2E8".
  const bool hex = portAddressSetting.size() == 3 &&
                   std::all_of(portAddressSetting.begin(), portAddressSetting.end(), UpperHex);
  // Interrupt "5" with "2E8" is an address row and gives no warning; "FOSSIL" with "2E8" is
  // neither row and does. That the interrupt is a number is not checked here but in
  // SettingWarnings.
  const bool addressRow = irqSetting != "0" && irq != "FOSSIL" && hex;
  const bool digiRow = irq == "FOSSIL" && address == "DIGI" && Upper(bbsType) == "WILDCAT";
  if (addressRow || digiRow) return {};
  return {"irqSetting " + Quoted(irqSetting) + " with portAddressSetting " +
          Quoted(portAddressSetting) + ": the door opens the DOOR.SYS port, yet tells the "
          "protocol program \"portx " + std::string(portAddressSetting) + "," +
          Trimmed(irqSetting) + "\", which names no link; verdax-sz ignores the port, "
          "another program would miss the caller (portAddressSetting 0 gives \"port N\")"};
}

namespace {

std::string ConfigPath(const Tool& tool, const std::optional<std::string>& fileName) {
  return BoardPath(tool, fileName ? *fileName : std::string(kConfigFile));
}

// A missing file is an error and not an empty configuration, so config set does not create one
// from a mistyped --file.
ConfigText ReadConfig(const std::string& path) {
  auto bytes = ReadFileIfPresent(path);
  if (!bytes) {
    throw ToolError(path + ": no such file (vxsetup init makes a board with one)");
  }
  return SplitConfig(*bytes);
}

// Warnings are gathered while the table is written and given after it, so they do not break up its
// rows.
void ShowConfig(Tool& tool, const std::string& path) {
  const ConfigText text = ReadConfig(path);
  tool.out << path << "\n";
  // The file is read a second time because SplitConfig drops the exact line ends and
  // ConfigFileWarnings takes the raw bytes.
  std::vector<std::string> warnings = ConfigFileWarnings(path, ReadFileBytes(path));
  for (const auto& setting : kSettingNames) {
    const auto index = static_cast<std::size_t>(setting.line - 1);
    std::string name = setting.name;
    // The number takes four columns, the name twenty. A setting name longer than 20 characters
    // would make the unsigned subtraction wrap round and the padding string fail to build.
    tool.out << (setting.line < 10 ? "   " : "  ") << setting.line << "  " << name
             << std::string(20 - name.size(), ' ');
    // A line the file does not have is shown as such and not checked; only a line that is there,
    // even an empty one, goes through the warnings.
    if (index < text.lines.size()) {
      tool.out << Quoted(text.lines[index]) << "\n";
      for (auto& warning : SettingWarnings(name, text.lines[index])) warnings.push_back(warning);
      for (auto& warning : BoardSettingWarnings(tool, name, text.lines[index])) {
        warnings.push_back(warning);
      }
    } else {
      tool.out << "(no such line: empty)\n";
    }
  }
  if (text.lines.size() > 10) {
    tool.out << "  lines 11.." << text.lines.size() << " are not used by the door\n";
  }
  if (text.lines.size() >= 6) {
    for (auto& warning : PortOptionWarnings(text.lines[0], text.lines[4], text.lines[5]))
      warnings.push_back(warning);
  }
  for (const auto& warning : warnings) tool.Warn(warning);
}

// The name and the value are checked before the file is read, so a refused call leaves it
// untouched.
void SetConfig(Tool& tool, const std::string& path, std::string_view name,
               const std::string& value) {
  const SettingName* setting = FindSetting(name);
  if (setting == nullptr) {
    std::string names;
    for (const auto& known : kSettingNames) names += std::string(" ") + known.name;
    throw UsageError("no setting called \"" + std::string(name) + "\"; the settings are:" +
                     names);
  }
  // A line break inside the value would become a line of its own and push every later setting down
  // by one.
  if (value.find_first_of("\r\n") != std::string::npos) {
    throw ToolError("a setting cannot hold a line break");
  }
  ConfigText text = ReadConfig(path);
  const auto index = static_cast<std::size_t>(setting->line - 1);
  if (text.lines.size() <= index) text.lines.resize(index + 1);
  const std::string old = text.lines[index];
  text.lines[index] = value;
  // Written before the warnings below: they tell the sysop about the value but do not keep it from
  // being stored.
  WriteFileAtomically(path, JoinConfig(text));
  tool.out << "line " << setting->line << " " << setting->name << ": " << Quoted(old) << " -> "
           << Quoted(value) << "\n";
  // Passes the name from the table and not the one typed, because SettingWarnings matches letter
  // case.
  for (const auto& warning : SettingWarnings(setting->name, value)) tool.Warn(warning);
  for (const auto& warning : BoardSettingWarnings(tool, setting->name, value)) tool.Warn(warning);
  for (const auto& warning : ConfigFileWarnings(path, ReadFileBytes(path))) tool.Warn(warning);
}

}  // namespace

int ConfigCommand(Tool& tool, Arguments args) {
  // Help that was asked for goes to the normal output with exit code 0; a call without arguments
  // gets the same text as an error with 2.
  if (args.WantsHelp() || args.Empty()) {
    (args.WantsHelp() ? tool.out : tool.err) << kConfigHelp;
    return args.WantsHelp() ? 0 : 2;
  }
  const auto fileName = args.TakeOption("--file");
  const std::string action = args.TakeWord("config action (show or set)");
  const std::string path = ConfigPath(tool, fileName);
  if (action == "show") {
    args.ExpectEnd();
    ShowConfig(tool, path);
    return 0;
  }
  if (action == "set") {
    const std::string name = args.TakeWord("setting name");
    const std::string value = args.TakeWord("value (use \"\" for an empty one)");
    args.ExpectEnd();
    SetConfig(tool, path, name, value);
    return 0;
  }
  throw UsageError("config takes show or set, not \"" + action + "\"");
}

}  // namespace verdax::vxsetup
