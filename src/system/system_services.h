// system/: the runtime services the door's logic is written on: text, the number-reading
// rule, DOS paths and the program search.
// Small text services and the door's number-reading rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace verdax {

// Code 0..255 of the first byte; -1 for an empty text.
[[nodiscard]] int16_t FirstCharCode(std::string_view text);
// Leading and trailing bytes 32 and 0 removed; tabs stay.
[[nodiscard]] std::string TrimText(std::string_view text);
// The same, as a view into text.
[[nodiscard]] std::string_view TrimmedView(std::string_view text);
// Letters a..z to A..Z, every other byte unchanged.
[[nodiscard]] std::string UpperCase(std::string_view text);

// The number-reading rule: leading blanks skipped, blanks, tabs and line
// feeds inside ignored, optional sign, digits, fraction, exponent; stops at
// the first byte that cannot continue the number; no number gives 0.
[[nodiscard]] double ReadNumber(std::string_view text);
// Rounded to the nearest integer, a half to the even neighbour, clamped to
// the type's range (a value outside it never wraps or stops the door).
[[nodiscard]] int16_t RoundToInt16(double value);
[[nodiscard]] int32_t RoundToInt32(double value);
// ReadNumber then RoundToInt16 / RoundToInt32.
[[nodiscard]] int16_t ReadInt16(std::string_view text);
[[nodiscard]] int32_t ReadInt32(std::string_view text);
// A number as the door's reports print it: a leading blank (or a minus), the
// digits, one trailing blank. 5 gives " 5 ", -3 gives "-3 ".
[[nodiscard]] std::string ReportNumber(int64_t value);

// Splits a DOS or host path; see SplitPath's rules ("/" counts as "\").
void SplitPath(FileServices& files, std::string_view full, std::string& drive,
               std::string& directory, std::string& name, std::string& extension);
// Next word of a delimited list; position is 1-based and moves past the delimiter.
[[nodiscard]] std::string NextWord(int& position, std::string_view text, std::string_view delimiters);

}  // namespace verdax
