// A local logon in a terminal window, for end-to-end tests: a program (the
// demo script, vxsetup try) on a pty that is its controlling terminal, so
// the door draws its local screen there and reads the keys typed into it.
// The local screen is also dumped as text to read it back.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdax::e2e {

class LocalLogonOnPty {
 public:
  // argv run from directory with a small clean environment (PATH /usr/bin:/bin,
  // HOME and TMPDIR the scratch directory, VERDAX_SCREEN_DUMP in it).
  LocalLogonOnPty(const std::vector<std::string>& argv, const std::filesystem::path& directory,
                  const std::filesystem::path& scratch);
  ~LocalLogonOnPty();  // kills whatever still runs
  LocalLogonOnPty(const LocalLogonOnPty&) = delete;
  LocalLogonOnPty& operator=(const LocalLogonOnPty&) = delete;

  [[nodiscard]] bool Started() const { return pid_ > 0 && master_ >= 0; }
  // Everything the terminal has received.
  [[nodiscard]] const std::string& Output() const { return output_; }
  [[nodiscard]] std::string Screen() const;

  bool ReadUntil(const std::string& text, int seconds);
  // The screen shows text and the door sleeps in a read with nothing moving:
  // what is typed now is read, not dropped as type-ahead.
  bool WaitForScreen(const std::string& text, int seconds);
  bool Type(std::string_view keys);
  // The terminal goes away: SIGHUP to everything on it, as a closed window.
  void HangUp() const;
  // The program's exit code, or nothing while it still runs.
  std::optional<int> WaitExit(int seconds);

 private:
  void Pump(int waitMs);
  bool DoorState(char& state, long long& cpu) const;

  std::filesystem::path dump_;
  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  std::optional<int> exit_;
};

std::string ReadWhole(const std::filesystem::path& path);

}  // namespace verdax::e2e
