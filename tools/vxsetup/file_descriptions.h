// Where a directory of files keeps their descriptions: the FILE_ID.DIZ inside
// an archive, a DESCRIPT.ION or a FILES.BBS beside the files.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace verdax::vxsetup {

struct ArchiveDescription {
  std::optional<std::string> fileIdDiz;  // its text as stored
  std::string problem;                   // an archive that could not be read whole
};

// The archive's FILE_ID.DIZ (letter case does not matter, in any folder of
// it), read with libarchive in every format it knows; nothing for a file
// that is no archive.
[[nodiscard]] ArchiveDescription ReadArchiveDescription(const std::string& path);

// Descriptions by upper-cased file name. DESCRIPT.ION: a name (in double
// quotes when it holds a blank) and its description on each line.
[[nodiscard]] std::map<std::string, std::string> ReadDescriptIon(std::string_view bytes);
// FILES.BBS: a name at the start of a line, its description after blanks
// (a download counter such as [03] before it passed over); lines that go on
// with "|" or "+" after blanks add to the one before.
[[nodiscard]] std::map<std::string, std::string> ReadFilesBbs(std::string_view bytes);

// A text of several lines as one line: control bytes and runs of blanks
// become one blank, a ^Z ends it.
[[nodiscard]] std::string OneLine(std::string_view text);

[[nodiscard]] std::string UpperName(std::string_view name);

}  // namespace verdax::vxsetup
