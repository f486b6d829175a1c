// Display files with "@" macros, to the caller and to the local screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/output.h"

namespace verdax {

inline constexpr int MAX_DISPLAY_LINES = 2000;

// The values the macros stand for, taken at the moment of the call.
struct MacroValues {
  std::string fullName, firstName, lastName, lastOnDate, securityLevelText;
  std::string dlfName, dlfSize, dlfDate, dlfDesc;  // the most recent file lookup
  std::string bbsName;
  std::string from;     // the caller's location (DOOR.SYS line 11)
  std::string version;  // the door's version text
};

[[nodiscard]] std::string ExpandMacros(std::string_view line, const MacroValues& values);
// Splits file bytes into lines (CR, CR LF or LF; a Ctrl-Z ends the file; at
// most MAX_DISPLAY_LINES), expands each and appends lineEnd, but to a last
// line without a line end that ends in a cursor position.
[[nodiscard]] std::vector<std::string> PrepareDisplayLines(std::string_view bytes,
                                                           const MacroValues& values,
                                                           std::string_view lineEnd);

// Whole display file from disk (nothing happens for a file that cannot be read).
void SendDisplayFile(Terminal& terminal, std::string_view fileName, const MacroValues& values);
void ShowDisplayFileLocally(Terminal& terminal, std::string_view fileName,
                            const MacroValues& values);
// The same for bytes already in memory (an unscrambled screen file).
void SendDisplayText(Terminal& terminal, std::string_view bytes, const MacroValues& values);
void ShowDisplayTextLocally(Terminal& terminal, std::string_view bytes, const MacroValues& values);

}  // namespace verdax
