/*
 * Plays the caller's terminal for the tests: door output goes in, and the terminal's answers and
 * the keystrokes a caller would send come out. Feed runs a byte-by-byte state machine whose state
 * outlives the call, so a sequence or line may be split between calls. Printable text moves the
 * cursor and gathers in line_; finished escape sequences go to Sequence, which queues answers
 * until TakeReplies. At a line end, while RIP is on, RipLine turns the gathered text into the
 * tables that Key and Click look up.
 */
#include "syncterm_like.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace verdax::e2e {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

}  // namespace

void SynctermLike::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kEscape:
        state_ = c == '[' ? State::kSequence : State::kText;
        parameters_.clear();
        continue;
      case State::kSequence:
        // Any other byte from 0x20 up ends the sequence, '!' included, so ESC [ 1 ! arrives as
        // parameters "1" and final '!'.
        if ((c >= '0' && c <= '9') || c == ';' || c == '?') {
          parameters_.push_back(c);
        } else if (byte >= 0x20) {
          state_ = State::kText;
          Sequence(parameters_, c);
        }
        continue;  // controls inside a sequence are ignored here
      case State::kText:
        break;
    }
    switch (byte) {
      case 0x1b: state_ = State::kEscape; break;
      case '\r':
      case '\n':
        if (c == '\r') column_ = 1;
        if (c == '\n') row_ = std::min(row_ + 1, kRows);
        lineStart_ = true;
        // Must run before line_ is cleared. After CR LF the LF finds an empty line, which RipLine
        // ignores.
        if (ripOn_) RipLine(line_);
        line_.clear();
        break;
      case 0x0c: row_ = 1; column_ = 1; lineStart_ = true; break;
      case 0x08: column_ = std::max(column_ - 1, 1); break;
      default:
        if (byte >= 0x20) Printable(c);
    }
  }
}

void SynctermLike::Printable(char c) {
  // A RIP line is "!|" at the start of a line; RIP on draws it.
  if (bangAtStart_ && c == '|') ++(ripOn_ ? drawn_ : asText_);
  // Reads lineStart_ before the next line clears it, so only a '!' in first place counts.
  bangAtStart_ = lineStart_ && c == '!';
  lineStart_ = false;
  line_.push_back(c);
  // The cursor stays at column 80 instead of wrapping.
  column_ = std::min(column_ + 1, kColumns);
}

void SynctermLike::Sequence(std::string_view parameters, char final) {
  if (final == 'n' && parameters == "6") {
    replies_ += "\x1b[" + std::to_string(row_) + ";" + std::to_string(column_) + "R";
  } else if (final == '!') {
    // The query is answered even with RIP off; once off, RIP stays off.
    if (parameters.empty() || parameters == "0") replies_ += "RIPSCRIP015410";
    if (parameters == "1") ripOn_ = false;
  } else if (final == 's' && parameters.empty()) {
    savedRow_ = row_;
    savedColumn_ = column_;
  } else if (final == 'u' && parameters.empty()) {
    row_ = savedRow_;
    column_ = savedColumn_;
  } else if (final == 'H' || final == 'f') {
    const std::string text(parameters);
    const size_t semicolon = text.find(';');
    // atoi stops at the semicolon and gives 0 for no digits, which the clamp lifts to 1: "5;10" is
    // row 5, column 10, and an empty parameter is the home position.
    row_ = std::clamp(std::atoi(text.c_str()), 1, kRows);
    column_ = semicolon == std::string::npos
                  ? 1
                  : std::clamp(std::atoi(text.c_str() + semicolon + 1), 1, kColumns);
  }
}

namespace {

int MegaDigit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// Turns each "^M" into one CR, so "10^M^M" becomes "10" CR CR; a '^' before anything else stays.
std::string HostBytes(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "^M") == 0) {
      bytes.push_back('\r');
      ++i;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return bytes;
}

}  // namespace

void SynctermLike::RipLine(std::string_view line) {
  if (line.size() < 2 || line.substr(0, 2) != "!|") return;
  size_t at = 1;
  while (at < line.size() && line[at] == '|') {
    const size_t next = std::min(line.find('|', at + 1), line.size());
    const std::string_view command = line.substr(at + 1, next - at - 1);
    // Moves on before the checks below, as their continue would otherwise repeat this command
    // forever.
    at = next;
    // A reset, or the kill of mouse fields, takes every button away.
    if (command == "*" || command.substr(0, 2) == "1K") {
      hotKeys_.clear();
      hostTexts_.clear();
      continue;
    }
    const bool button = command.substr(0, 2) == "1U";
    const bool region = command.substr(0, 2) == "1M";
    if (!button && !region) continue;
    // The host text follows the last "<>"; earlier ones separate the button's other texts.
    const size_t host = command.rfind("<>");
    const std::string_view text =
        button ? (host == std::string_view::npos ? "" : command.substr(host + 2))
               : (command.size() > 19 ? command.substr(19) : "");  // 1M num x0 y0 x1 y1 c r res
    if (text.empty()) continue;
    hostTexts_[std::string(text.substr(0, text.find("^M")))] = HostBytes(text);
    // |1U x0 y0 x1 y1 hotkey flags res: the hot key is a two-digit base-36 number.
    if (button && command.size() >= 12) {
      // "1D" gives 1 * 36 + 13 = 49, the key '1'. Zero sets no hot key.
      const int key = MegaDigit(command[10]) * 36 + MegaDigit(command[11]);
      if (key > 0 && key < 128) hotKeys_[static_cast<char>(key)] = HostBytes(text);
    }
  }
}

std::string SynctermLike::Key(char key) const {
  const auto button = hotKeys_.find(key);
  return button != hotKeys_.end() ? button->second : std::string(1, key);
}

std::string SynctermLike::Click(std::string_view hostStart) const {
  // Matches the whole text before the first ^M, so "1" does not find "10".
  const auto found = hostTexts_.find(std::string(hostStart));
  return found != hostTexts_.end() ? found->second : std::string();
}

std::string SynctermLike::TakeReplies() {
  std::string replies;
  replies.swap(replies_);
  return replies;
}

}  // namespace verdax::e2e
