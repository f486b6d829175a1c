// Display files: "@" macros expanded, lines paced to the caller or drawn
// through the local console's ANSI driver.
#include "terminal/display_file.h"

#include <cstddef>
#include <optional>

#include "terminal/timing.h"

namespace verdax {

namespace {

constexpr char kMacroSign = '@';
constexpr char kRipBar = '|';
constexpr std::size_t kMaxTokenBytes = 12;
constexpr char kEndOfFile = 26;  // Ctrl-Z; ANSI editors put a SAUCE record after it

struct Macro {
  const char* name;  // the token after the opening "@", closing "@" included
  std::string MacroValues::*value;
};

constexpr Macro kMacros[] = {
    {"USER@", &MacroValues::fullName},       {"FIRST@", &MacroValues::firstName},
    {"LAST@", &MacroValues::lastName},       {"LASTON@", &MacroValues::lastOnDate},
    {"SECLEVEL@", &MacroValues::securityLevelText},
    {"DLFNAME@", &MacroValues::dlfName},     {"DLFSIZE@", &MacroValues::dlfSize},
    {"DLFDATE@", &MacroValues::dlfDate},     {"DLFDESC@", &MacroValues::dlfDesc},
    {"BBS@", &MacroValues::bbsName},         {"FROM@", &MacroValues::from},
    {"VER@", &MacroValues::version},
};

const std::string* MacroValue(std::string_view name, const MacroValues& values) {
  for (const Macro& macro : kMacros)
    if (name == macro.name) return &(values.*macro.value);
  return nullptr;
}

std::vector<std::string> LinesOf(Terminal& terminal, std::string_view fileName,
                                 const MacroValues& values) {
  std::optional<std::string> bytes = terminal.host.files.ReadWholeFile(fileName);
  if (!bytes) return {};
  return PrepareDisplayLines(*bytes, values, terminal.colours.lineEnd);
}

void SendLines(Terminal& terminal, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    WaitTicks(terminal.host.clock, 1);  // paces the caller's screen, also with no port
    SendNow(terminal, line);
  }
}

void ShowLines(Terminal& terminal, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) terminal.host.console.PrintThroughDos(line);
}

// Whether the line ends in a cursor position (ESC [ row ; column H or f).
bool EndsWithCursorPosition(std::string_view line) {
  if (line.empty() || (line.back() != 'H' && line.back() != 'f')) return false;
  const std::size_t start = line.rfind("\x1b[");
  if (start == std::string_view::npos) return false;
  const std::string_view parameters = line.substr(start + 2, line.size() - start - 3);
  return parameters.find_first_not_of("0123456789;") == std::string_view::npos;
}

}  // namespace

std::string ExpandMacros(std::string_view line, const MacroValues& values) {
  std::string result;
  const std::size_t length = line.size();
  std::size_t i = 0;  // index of the byte at hand
  while (i < length) {
    if (line[i] != kMacroSign) {
      result.push_back(line[i]);
      ++i;
      continue;
    }
    // The token: "@" and at most twelve more bytes, ending after a closing
    // "@", at the line's end, or one byte after a "|" (RIPscrip's "|@").
    std::string token(1, kMacroSign);
    std::string name;
    std::size_t taken = 0;
    for (;;) {
      if (!name.empty() && name.back() == kMacroSign) break;
      if (i > 0 && line[i - 1] == kRipBar) break;
      if (taken == kMaxTokenBytes || i + 1 == length) break;
      ++i;
      ++taken;
      token.push_back(line[i]);
      name.push_back(line[i]);
    }
    if (const std::string* value = MacroValue(name, values))
      result += *value;
    else
      result += token;
    ++i;
  }
  return result;
}

std::vector<std::string> PrepareDisplayLines(std::string_view bytes, const MacroValues& values,
                                             std::string_view lineEnd) {
  std::size_t end = bytes.find(kEndOfFile);
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);

  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size() && lines.size() < static_cast<std::size_t>(MAX_DISPLAY_LINES)) {
    std::size_t stop = bytes.find_first_of("\r\n", start);
    std::string_view line = bytes.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
    // A file that ends by placing the cursor (a notice at its answer's
    // place) keeps it there: a line end would only move it to column 1.
    const bool placesCursor = stop == std::string_view::npos && EndsWithCursorPosition(line);
    lines.push_back(ExpandMacros(line, values) + std::string(placesCursor ? "" : lineEnd));
    if (stop == std::string_view::npos) break;
    start = stop + 1;
    if (bytes[stop] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return lines;
}

void SendDisplayFile(Terminal& terminal, std::string_view fileName, const MacroValues& values) {
  SendLines(terminal, LinesOf(terminal, fileName, values));
}

void ShowDisplayFileLocally(Terminal& terminal, std::string_view fileName,
                            const MacroValues& values) {
  ShowLines(terminal, LinesOf(terminal, fileName, values));
}

void SendDisplayText(Terminal& terminal, std::string_view bytes, const MacroValues& values) {
  SendLines(terminal, PrepareDisplayLines(bytes, values, terminal.colours.lineEnd));
}

void ShowDisplayTextLocally(Terminal& terminal, std::string_view bytes,
                            const MacroValues& values) {
  ShowLines(terminal, PrepareDisplayLines(bytes, values, terminal.colours.lineEnd));
}

}  // namespace verdax
