// Finding a file the way the command interpreter finds a program.
#pragma once

#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/files.h"

namespace verdax {

// The current directory, then each entry of PATH (":"-separated on this
// host). A name without "." is tried bare (an executable file), then with
// .COM, .EXE, .BAT; a name with "." only as given. "" when nothing matches.
[[nodiscard]] std::string SRCHPATH(FileServices& files, const Environment& environment,
                                   std::string_view name);

}  // namespace verdax
