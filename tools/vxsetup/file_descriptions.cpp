// FILE_ID.DIZ through libarchive; DESCRIPT.ION and FILES.BBS as the DOS
// tools wrote them.
#include "file_descriptions.h"

#include <archive.h>
#include <archive_entry.h>

#include <cctype>
#include <memory>
#include <vector>

namespace verdax::vxsetup {

namespace {

// A FILE_ID.DIZ is ten lines of 45 characters; a larger one is read this far.
constexpr std::size_t kMostDizBytes = 64 * 1024;
// An archive of more entries than this is not searched further.
constexpr int kMostEntries = 100000;

// Frees the reader on every way out of ReadArchiveDescription; archive_read_free also closes the
// file.
struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Only the last part of the path counts, after either kind of slash: "docs\file_id.diz" matches.
// An entry whose name libarchive cannot give comes as null.
bool IsFileIdDiz(const char* pathname) {
  if (pathname == nullptr) return false;
  std::string_view path(pathname);
  const auto slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return UpperName(path) == "FILE_ID.DIZ";
}

// libarchive returns null when it has set no message, and a std::string must not be built from
// that.
std::string ErrorOf(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

// CR and LF each end a line, so CR LF leaves an empty line between two real ones; both readers
// below pass over empty lines. The views point into bytes and are good only as long as it is.
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const auto end = bytes.find_first_of("\r\n");
    lines.push_back(bytes.substr(0, end));
    // Without this, end + 1 would wrap to 0, nothing would be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::string OneLine(std::string_view text) {
  std::string line;
  bool blank = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0x1A) break;  // DOS end of file
    // Only remembers that a blank is due, and not before the first character. It is written when
    // more text follows, so blanks at both ends vanish: "\r\n A\tB " becomes "A B".
    if (c < 0x20 || c == 0x7F || c == ' ') {
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += ch;
  }
  return line;
}

ArchiveDescription ReadArchiveDescription(const std::string& path) {
  ArchiveDescription found;
  std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
  if (!reader) return found;
  // The filters and formats have to be enabled before the file is opened, because libarchive picks
  // among them from then on.
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_all(reader.get());
  // No format knows the file: it is no archive, and that is no problem.
  if (archive_read_open_filename(reader.get(), path.c_str(), 16384) != ARCHIVE_OK) return found;
  archive_entry* entry = nullptr;
  for (int n = 0; n < kMostEntries; ++n) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // A header with a mere warning is still usable; the codes below ARCHIVE_WARN mean it failed,
    // and the search ends with the message kept.
    if (status < ARCHIVE_WARN) {
      found.problem = ErrorOf(reader.get());
      break;
    }
    // The data of other entries need not be read: the next header call skips it.
    if (!IsFileIdDiz(archive_entry_pathname(entry))) continue;
    std::string text;
    char buffer[8192];
    for (;;) {
      const la_ssize_t got = archive_read_data(reader.get(), buffer, sizeof buffer);
      // The text read so far is dropped and only the problem is reported.
      if (got < 0) {
        found.problem = ErrorOf(reader.get());
        return found;
      }
      if (got == 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
      if (text.size() >= kMostDizBytes) break;
    }
    // The last block can run past the limit, hence the cut. The first match ends the search, and
    // an empty FILE_ID.DIZ still sets the field, which tells it from none found.
    found.fileIdDiz = text.substr(0, kMostDizBytes);
    break;
  }
  return found;
}

std::map<std::string, std::string> ReadDescriptIon(std::string_view bytes) {
  std::map<std::string, std::string> descriptions;
  for (std::string_view line : Lines(bytes)) {
    std::string name;
    if (!line.empty() && line.front() == '"') {
      const auto close = line.find('"', 1);
      // A name whose closing quote is missing cannot be told from its description, so the line is
      // passed over.
      if (close == std::string_view::npos) continue;
      name = std::string(line.substr(1, close - 1));
      line.remove_prefix(close + 1);
    } else {
      const auto end = line.find_first_of(" \t");
      name = std::string(line.substr(0, end));
      line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    if (name.empty()) continue;
    // 4DOS keeps its own data after a ^D in the line.
    line = line.substr(0, line.find('\x04'));
    // emplace keeps the first description when a name comes twice.
    descriptions.emplace(UpperName(name), OneLine(line));
  }
  return descriptions;
}

std::map<std::string, std::string> ReadFilesBbs(std::string_view bytes) {
  std::map<std::string, std::string> descriptions;
  // Points into the map at the description that continuation lines add to. Entries of a std::map
  // stay where they are when others are inserted, so the pointer holds.
  std::string* last = nullptr;
  for (std::string_view line : Lines(bytes)) {
    // Must not reset last: Lines gives an empty line inside each CR LF, and a continuation comes
    // right after it.
    if (line.empty()) continue;
    if (IsBlank(line.front())) {
      const std::string_view more = SkipBlanks(line);
      if (last != nullptr && !more.empty() && (more.front() == '|' || more.front() == '+')) {
        const std::string text = OneLine(more.substr(1));
        if (!text.empty()) *last += (last->empty() ? "" : " ") + text;
      } else {
        last = nullptr;  // a heading or a comment ends a description
      }
      continue;
    }
    const auto end = line.find_first_of(" \t");
    const std::string name(line.substr(0, end));
    std::string_view rest =
        SkipBlanks(line.substr(end == std::string_view::npos ? line.size() : end));
    // Only digits make a counter: "[03] Game" becomes "Game", while "[v2] Game" stays whole.
    if (rest.size() > 2 && rest.front() == '[') {
      const auto close = rest.find(']');
      if (close != std::string_view::npos &&
          rest.substr(1, close - 1).find_first_not_of("0123456789") == std::string_view::npos) {
        rest = SkipBlanks(rest.substr(close + 1));
      }
    }
    last = &descriptions.emplace(UpperName(name), OneLine(rest)).first->second;
  }
  return descriptions;
}

}  // namespace verdax::vxsetup
