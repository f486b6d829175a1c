// A real terminal emulator for the end-to-end tests: a private tmux server
// (its own socket name), one 80x25 pane in a UTF-8 locale running a program,
// read back with capture-pane and, raw, with pipe-pane.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace verdax::e2e {

class TmuxTerminal {
 public:
  // Starts the pane with argv; scratch holds the configuration and the raw log.
  TmuxTerminal(const std::filesystem::path& scratch, const std::vector<std::string>& argv);
  ~TmuxTerminal();  // ends the private server
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  [[nodiscard]] bool Started() const { return started_; }
  // The pane's 25 lines as UTF-8 text.
  [[nodiscard]] std::string Capture() const;
  // Polls the pane until it shows text; false after timeoutMs.
  bool WaitFor(std::string_view text, int timeoutMs) const;
  // tmux key names (BSpace, Enter) or, literal, the text as typed.
  void Keys(const std::vector<std::string>& keys) const;
  void Type(std::string_view text) const;
  // The cursor's row and column, 1-based.
  [[nodiscard]] std::pair<int, int> Cursor() const;
  // The pane's terminal device (/dev/pts/N), for its modes.
  [[nodiscard]] std::string PaneTty() const;
  // Every byte the program wrote to the pane so far.
  [[nodiscard]] std::string Raw() const;

 private:
  [[nodiscard]] std::string Tmux(std::vector<std::string> arguments) const;

  std::string socketName_;
  std::filesystem::path config_;
  std::filesystem::path rawLog_;
  bool started_ = false;
};

// True once a TCP listener is open on 127.0.0.1:port (read from /proc, so
// the one caller a door waits for is not used up); false after timeoutMs.
bool WaitForListener(int port, int timeoutMs);

}  // namespace verdax::e2e
