/*
 * Plays the caller's terminal for a byte stream: it tracks a cursor on an 80 by 25 screen, answers
 * cursor and RIP queries, and counts RIP lines as drawn or shown as text. Feed splits the bytes
 * into text and escape sequences for Printable and Sequence; answers pile up until TakeReplies
 * collects them.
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

// The parse state lives in members, so a sequence split between two calls still parses as one.
void SynctermLike::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kEscape:
        state_ = c == '[' ? State::kSequence : State::kText;
        parameters_.clear();
        continue;
      case State::kSequence:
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
      case '\r': column_ = 1; lineStart_ = true; break;
      case '\n': row_ = std::min(row_ + 1, kRows); lineStart_ = true; break;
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
  // Any printable but a line's opening "!" clears this, so "a!|" counts nothing.
  bangAtStart_ = lineStart_ && c == '!';
  lineStart_ = false;
  column_ = std::min(column_ + 1, kColumns);
}

void SynctermLike::Sequence(std::string_view parameters, char final) {
  if (final == 'n' && parameters == "6") {
    replies_ += "\x1b[" + std::to_string(row_) + ";" + std::to_string(column_) + "R";
  } else if (final == '!') {
    // The query is answered even with RIP off; once off, RIP stays off.
    if (parameters.empty() || parameters == "0") replies_ += "RIPSCRIP015410";
    if (parameters == "1") ripOn_ = false;
  } else if (final == 'H' || final == 'f') {
    const std::string text(parameters);
    const size_t semicolon = text.find(';');
    // atoi stops at the semicolon, so "6;5" gives row 6, column 5; a missing number reads as 0 and
    // is clamped to 1.
    row_ = std::clamp(std::atoi(text.c_str()), 1, kRows);
    column_ = semicolon == std::string::npos
                  ? 1
                  : std::clamp(std::atoi(text.c_str() + semicolon + 1), 1, kColumns);
  }
}

std::string SynctermLike::TakeReplies() {
  std::string replies;
  // The swap empties the queue, so no reply is handed out twice.
  replies.swap(replies_);
  return replies;
}

}  // namespace verdax::e2e
