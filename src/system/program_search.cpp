#include "system/program_search.h"

#include <array>

#include "system/system_services.h"

namespace verdax {

namespace {

// Tried in this order after the bare name; the file layer matches letter case blind.
constexpr std::array<std::string_view, 3> kProgramExtensions = {".COM", ".EXE", ".BAT"};

// On this host PATH entries are separated by ":".
constexpr std::string_view kPathDelimiter = ":";

}  // namespace

std::string SRCHPATH(FileServices& files, const Environment& environment, std::string_view name) {
  // The leading delimiter makes the first entry empty: the current directory.
  const std::string dirs =
      std::string(kPathDelimiter) + environment.Get("PATH").value_or(std::string());
  const bool hasExtension = name.find('.') != std::string_view::npos;
  int position = 1;
  while (position <= static_cast<int>(dirs.size())) {
    std::string dir = NextWord(position, dirs, kPathDelimiter);
    if (!dir.empty() && dir.back() != ':' && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    const std::string base = dir + std::string(name);
    if (hasExtension) {
      if (files.FileExists(base)) return base;
      continue;
    }
    if (files.IsExecutableFile(base)) return base;
    for (std::string_view extension : kProgramExtensions) {
      std::string candidate = base + std::string(extension);
      if (files.FileExists(candidate)) return candidate;
    }
  }
  return {};
}

}  // namespace verdax
