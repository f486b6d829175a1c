// How a program path and a command tail become an argument list: no shell,
// words split at runs of blanks, a .BAT file through /bin/sh. Pure code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace verdax {

struct ProgramCommand {
  std::vector<std::string> argv;  // argv[0] is what gets executed
  bool script = false;            // a .BAT file, run by /bin/sh
};

[[nodiscard]] ProgramCommand BuildProgramCommand(const std::string& hostPath, std::string_view tail);

}  // namespace verdax
