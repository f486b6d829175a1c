/*
 * Builds the argument list for a program from its path and the raw command tail.
 */
#include "platform/link/program_arguments.h"

namespace verdax {
namespace {

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }

bool EndsWithBat(std::string_view path) {
  if (path.size() < 4 || path[path.size() - 4] != '.') return false;
  const std::string_view extension = path.substr(path.size() - 3);
  for (size_t i = 0; i < 3; ++i) {
    // Setting bit 0x20 turns capitals into small letters, so .BAT and .Bat match too.
    if ((extension[i] | 0x20) != "bat"[i]) return false;
  }
  return true;
}

}  // namespace

ProgramCommand BuildProgramCommand(const std::string& hostPath, std::string_view tail) {
  ProgramCommand command;
  command.script = EndsWithBat(hostPath);
  if (command.script) command.argv.emplace_back("/bin/sh");
  command.argv.push_back(hostPath);
  size_t at = 0;
  while (at < tail.size()) {
    while (at < tail.size() && IsBlank(tail[at])) ++at;
    const size_t start = at;
    while (at < tail.size() && !IsBlank(tail[at])) ++at;
    // Blanks at the end add no empty argument. Quotes are ordinary characters: "a b" becomes two
    // words.
    if (at > start) command.argv.emplace_back(tail.substr(start, at - start));
  }
  return command;
}

}  // namespace verdax
