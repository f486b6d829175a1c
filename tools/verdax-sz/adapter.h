// verdax-sz's shared pieces: its exit codes and its one way to refuse.
#pragma once

#include <string>

namespace verdax_sz {

// sysexits-style codes, so a sysop can tell the refusals apart in a log.
constexpr int kExitUsage = 64;        // a tail (or VERDAX_SZ_OPTIONS) we do not understand
constexpr int kExitNoFiles = 65;      // the list names no files
constexpr int kExitNoInput = 66;      // the list cannot be read
constexpr int kExitUnavailable = 69;  // no sz on PATH
constexpr int kExitCannotCopy = 74;   // a local logon's file could not be copied
constexpr int kExitIncomplete = 75;   // sz ended well, yet a file was not sent whole
constexpr int kExitCannotRun = 126;   // sz found but not started

// A message on standard error, then the exit.
[[noreturn]] void Refuse(int code, const std::string& message);
void Report(const std::string& message);

}  // namespace verdax_sz
