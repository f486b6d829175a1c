/*
 * Turns loosely written text into words, numbers and path parts, answering bad or empty input with
 * a default instead of an error. For numbers, NumberScan hands ReadNumber one significant
 * character at a time, from_chars converts what was collected, and RoundAndClamp fits the result
 * to an integer type. SplitPath asks the file layer for a drive or directory the path leaves out.
 * NextWord keeps no state: the caller's position carries the walk from call to call.
 */
#include "system/system_services.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace verdax {

int16_t FirstCharCode(std::string_view text) {
  if (text.empty()) return -1;
  // Without the unsigned cast a byte such as 0xE9 could come out as -23 instead of 233, and 0xFF
  // would look like the -1 for empty text.
  return static_cast<unsigned char>(text.front());
}

std::string_view TrimmedView(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\0'; };
  size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  size_t last = text.size();
  while (last > first && blank(text[last - 1])) --last;
  // The view points into the caller's bytes and must not outlive them; all-blank text gives an
  // empty one.
  return text.substr(first, last - first);
}

std::string TrimText(std::string_view text) { return std::string(TrimmedView(text)); }

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

namespace {

bool IgnoredInNumber(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Walks the text the way VAL does, skipping blanks, tabs and line feeds
// anywhere, and hands back the number in a plain form for from_chars.
struct NumberScan {
  std::string_view text;
  size_t at = 0;

  // Skips ignored bytes first, so "1 2" reads as 12 and repeated calls give the same character.
  // The end reads as '\0', which no test in ReadNumber accepts.
  char Peek() {
    while (at < text.size() && IgnoredInNumber(text[at])) ++at;
    return at < text.size() ? text[at] : '\0';
  }
  // Call after Peek, which has moved to the character to be consumed.
  void Take() { ++at; }
};

}  // namespace

double ReadNumber(std::string_view text) {
  NumberScan scan{text};
  bool negative = false;
  if (scan.Peek() == '+' || scan.Peek() == '-') {
    negative = scan.Peek() == '-';
    scan.Take();
  }
  std::string mantissa;
  int integerDigits = 0;
  bool anyDigit = false;
  while (IsDigit(scan.Peek())) {
    mantissa += scan.Peek();
    ++integerDigits;
    anyDigit = true;
    scan.Take();
  }
  if (scan.Peek() == '.') {
    scan.Take();
    mantissa += '.';
    while (IsDigit(scan.Peek())) {
      mantissa += scan.Peek();
      anyDigit = true;
      scan.Take();
    }
  }
  if (!anyDigit) return 0.0;

  // Exponent: E or D (double precision), optional sign, digits. A marker
  // without digits after it leaves the mantissa as the value.
  long exponent = 0;
  char marker = scan.Peek();
  if (marker == 'E' || marker == 'e' || marker == 'D' || marker == 'd') {
    scan.Take();
    bool negativeExponent = false;
    if (scan.Peek() == '+' || scan.Peek() == '-') {
      negativeExponent = scan.Peek() == '-';
      scan.Take();
    }
    while (IsDigit(scan.Peek())) {
      // Stops growing once past 99999, so a long run of digits cannot overflow; the largest result
      // is 999999.
      if (exponent < 100000) exponent = exponent * 10 + (scan.Peek() - '0');
      scan.Take();
    }
    if (negativeExponent) exponent = -exponent;
  }

  // from_chars does not know the D marker, so the number is rebuilt with "e": "1.5D3" becomes
  // "1.5e3", or 1500.
  std::string plain = mantissa + "e" + std::to_string(exponent);
  double value = 0.0;
  auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Too large stays finite so the rounding clamps it; too small is zero.
    bool nonZero = mantissa.find_first_of("123456789") != std::string::npos;
    // "1e400" gives 1 + 400, above 0, so the largest double; "1e-400" gives -399, so zero.
    value = (nonZero && integerDigits + exponent > 0) ? std::numeric_limits<double>::max() : 0.0;
  } else if (error != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

namespace {

double RoundHalfEven(double value) {
  double floor = std::floor(value);
  double difference = value - floor;
  if (difference > 0.5) return floor + 1.0;
  if (difference < 0.5) return floor;
  // An exact half goes to the even side: 2.5 gives 2, 3.5 gives 4, and -2.5, with floor -3, gives
  // -2.
  return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

template <typename Int>
Int RoundAndClamp(double value) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it. The same
  // holds for values out of range, hence clamping first: 40000 as int16_t gives 32767.
  if (std::isnan(value)) return 0;
  double rounded = RoundHalfEven(value);
  if (rounded <= static_cast<double>(std::numeric_limits<Int>::min())) {
    return std::numeric_limits<Int>::min();
  }
  if (rounded >= static_cast<double>(std::numeric_limits<Int>::max())) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(rounded);
}

}  // namespace

int16_t RoundToInt16(double value) { return RoundAndClamp<int16_t>(value); }
int32_t RoundToInt32(double value) { return RoundAndClamp<int32_t>(value); }
int16_t ReadInt16(std::string_view text) { return RoundToInt16(ReadNumber(text)); }
int32_t ReadInt32(std::string_view text) { return RoundToInt32(ReadNumber(text)); }

std::string ReportNumber(int64_t value) {
  std::string digits = std::to_string(value);
  if (value >= 0) digits.insert(digits.begin(), ' ');
  digits += ' ';
  return digits;
}

void SplitPath(FileServices& files, std::string_view full, std::string& drive,
               std::string& directory, std::string& name, std::string& extension) {
  // Cleared before full is read, so full must not be a view of one of these four strings.
  drive.clear();
  directory.clear();
  name.clear();
  extension.clear();
  if (full.empty()) return;

  size_t separator = full.find_last_of("\\:/");
  std::string_view filePart = full;
  if (separator != std::string_view::npos) {
    directory = std::string(full.substr(0, separator + 1));
    filePart = full.substr(separator + 1);
  }
  // "C:\DOS\A.TXT" arrives here with directory "C:\DOS\" and leaves with drive "C" and directory
  // "\DOS\".
  if (directory.size() >= 2 && directory[1] == ':') {
    drive = directory.substr(0, 1);
    directory.erase(0, 2);
  }
  // The first dot divides: "A.TAR.GZ" gives "A" and ".TAR.GZ".
  size_t dot = filePart.find('.');
  if (dot == std::string_view::npos) {
    name = std::string(filePart);
  } else {
    name = std::string(filePart.substr(0, dot));
    extension = std::string(filePart.substr(dot));
  }
  if (drive.empty()) drive = std::string(1, static_cast<char>(files.CurrentDriveLetter()));
  if (directory.empty()) {
    directory = files.CurrentDirectory(drive);
    // The root already ends in a backslash.
    if (directory != "\\") directory += '\\';
  }
  // Added last, since CurrentDirectory is asked with the bare letter.
  drive += ':';
}

// An empty word does not mean the end: ":A" split at ":" gives "" and position 2, then "A" and
// position 3. Loop while position is within the text. Leading blanks are stepped over in the
// search, so a blank delimiter cannot match there, but they stay in the word.
std::string NextWord(int& position, std::string_view text, std::string_view delimiters) {
  if (text.empty()) return {};
  if (position < 1) position = 1;
  size_t start = static_cast<size_t>(position) - 1;
  if (start >= text.size()) return {};

  size_t at = start;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\0')) ++at;
  while (at < text.size() && delimiters.find(text[at]) == std::string_view::npos) ++at;
  std::string word(text.substr(start, at - start));
  if (at < text.size()) ++at;  // the delimiter is consumed
  position = static_cast<int>(at) + 1;
  return word;
}

}  // namespace verdax
