// Warnings that depend on the board and the host, not on the value alone:
// whether the door will find the directory or the program a setting names,
// and which file a catalogue name stands for.
#include <cctype>
#include <filesystem>
#include <system_error>

#include "system/program_search.h"
#include "vxsetup.h"

namespace verdax::vxsetup {

namespace {

std::string Quoted(std::string_view value) { return "\"" + std::string(value) + "\""; }

// A Wildcat board in multi-node mode looks for DOOR.SYS in dropFileDir with
// the node number appended, so the directory as written need not exist.
bool NodeNumberAppended(const Tool& tool) {
  // Without the file the answer is no; one that is there but cannot be read ends in a ToolError
  // from ReadFileIfPresent.
  const auto bytes = ReadFileIfPresent(BoardPath(tool, "VERDAX.CFG"));
  if (!bytes) return false;
  // Starting with one empty line keeps lines[0] and lines.back() valid for an empty file. The loop
  // stops as soon as a fourth line has begun, so the first three are complete and the rest of the
  // file is not scanned.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < bytes->size() && lines.size() <= 3; ++i) {
    const char c = (*bytes)[i];
    if (c == '\r' || c == '\n') {
      // CRLF is one line end: the LF is skipped here, or it would add an empty line and shift the
      // numbering.
      if (c == '\r' && i + 1 < bytes->size() && (*bytes)[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  std::string type = lines[0];
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The size test comes first and guards lines[2]. The type is compared without regard to case,
  // but the third line must be exactly "Y".
  return lines.size() > 3 && type == "WILDCAT" && lines[2] == "Y";
}

}  // namespace

// Checks two settings, dropFileDir and protocolProgram; another name, or an empty value, gives no
// warnings. The result is only text for the caller to show: the value is not refused here.
std::vector<std::string> BoardSettingWarnings(const Tool& tool, std::string_view name,
                                              std::string_view value) {
  std::vector<std::string> warnings;
  const std::string shown = std::string(name) + " " + Quoted(value);
  if (name == "dropFileDir" && !value.empty() && !NodeNumberAppended(tool)) {
    const std::string host = tool.files->HostPath(value);
    std::error_code error;
    // An empty host path is tested first, as there is nothing to look up. The error_code form does
    // not throw, so a directory that cannot be examined is reported like one that is absent.
    if (host.empty() || !std::filesystem::is_directory(host, error)) {
      warnings.push_back(shown + " does not exist (looked for " +
                         (host.empty() ? "a drive without VERDAX_DRIVE_ set" : host) +
                         "): the door will end with \" Can't find Door.sys file!\" until the "
                         "BBS writes DOOR.SYS there");
    }
  } else if (name == "protocolProgram" && !value.empty() &&
             value.find_first_not_of(' ') != std::string_view::npos) {
    const bool path = value.find_first_of("/\\") != std::string_view::npos;
    // Looked up for a path as well, so one value can give two warnings: "bin/sz" is a path, and if
    // no program is found there it is also reported as naming none.
    const bool found = !SRCHPATH(*tool.files, *tool.environment, value).empty();
    if (path) {
      warnings.push_back(shown + " is a path: the door takes it as written from the board "
                                 "directory and does not search PATH for it; give the program's "
                                 "name alone and put its directory on the BBS's PATH");
    }
    if (!found) {
      warnings.push_back(shown + (path ? " names no program" : " is not in the board "
                                                               "directory or along PATH") +
                         " as vxsetup sees it: the door will report \"" + std::string(value) +
                         " Not Fonud!\" and every download will fail (the BBS's PATH may "
                         "differ from this one)");
    }
  }
  return warnings;
}

std::vector<std::string> ConfigFileWarnings(const std::string& path, std::string_view bytes) {
  if (!bytes.starts_with("\xEF\xBB\xBF")) return {};
  return {path + " starts with a UTF-8 byte-order mark (EF BB BF): the door reads it as part of "
                 "line 1, so bbsType is not what it shows (a WILDCAT board runs as a generic "
                 "one); save the file without it, as plain text"};
}

std::vector<std::string> CatalogueNameWarnings(const Tool& tool, const std::string& name) {
  std::vector<std::string> warnings;
  const std::string host = tool.files->HostPath(name);
  std::error_code error;
  // A directory of that name is not a regular file and gets the warning too.
  if (host.empty() || !std::filesystem::is_regular_file(host, error)) {
    warnings.push_back("no file matches " + name + " (looked for " +
                       (host.empty() ? "a drive without VERDAX_DRIVE_ set" : host) +
                       ", letter case ignored as the door ignores it): the door will show it "
                       "as \"NOT FONUD!\" and a download of it will fail until the file is there");
  }
  return warnings;
}

}  // namespace verdax::vxsetup
