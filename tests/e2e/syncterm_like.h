// The answers of a SyncTERM caller, for the end-to-end tests where SyncTERM
// itself cannot run. It behaves as SyncTERM 1.10 was seen to: a CP437
// terminal (ESC [ 6 n reports column 4 after the 3-byte charset probe),
// RIPscrip 1.54 on (ESC [ ! answers "RIPSCRIP015410"), and ESC [ 1 ! turns
// RIP off for the rest of the call: ESC [ 2 ! does not bring it back, while
// later queries are still answered as above, and RIP scenes show as text.
// Its keys: a key that is a button's hot key sends the button's host text
// (^M as CR), while the button is on the screen; others, and Enter, are sent
// as they are.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace verdax::e2e {

class SynctermLike {
 public:
  // Takes bytes from the door; answers go to Replies().
  void Feed(std::string_view bytes);
  // The answers not yet taken, emptied by the call.
  std::string TakeReplies();

  [[nodiscard]] bool ripOn() const { return ripOn_; }
  // RIP lines ("!|" at the start of a line) drawn as graphics, and shown as text.
  [[nodiscard]] int ripLinesDrawn() const { return drawn_; }
  [[nodiscard]] int ripLinesAsText() const { return asText_; }
  // What pressing key sends now, as SyncTERM sends it.
  [[nodiscard]] std::string Key(char key) const;
  // What a click on the button or mouse region whose host text starts with
  // hostStart sends ("10" for entry 10's region: "10" CR CR); "" when none is shown.
  [[nodiscard]] std::string Click(std::string_view hostStart) const;

 private:
  void Sequence(std::string_view parameters, char final);
  void Printable(char c);
  // A whole RIP line: the buttons and mouse regions it defines or clears.
  void RipLine(std::string_view line);

  enum class State { kText, kEscape, kSequence };
  State state_ = State::kText;
  std::string parameters_;
  std::string replies_;
  bool ripOn_ = true;
  bool lineStart_ = true;
  bool bangAtStart_ = false;
  int row_ = 1;
  int column_ = 1;
  int drawn_ = 0;
  int asText_ = 0;
  std::string line_;  // the current line's text, for RIP commands
  std::map<char, std::string> hotKeys_;  // hot key: the button's host text, as sent
  std::map<std::string, std::string> hostTexts_;  // by the text's start before ^M
  int savedRow_ = 1;
  int savedColumn_ = 1;
};

}  // namespace verdax::e2e
