/*
 * Turns DOS and host names into absolute host paths and matches names without regard to ASCII
 * case. A DriveMap settles its working directory and drive roots when it is built, and its other
 * methods only read them. A name first goes through Components, which picks a starting directory
 * and applies separators, "." and ".." purely as text. Resolve then holds the result against the
 * disk, walking down through FindEntry when the exact path is missing. ResolveParent does this for
 * the directory part only and leaves the last component as given.
 */
#include "platform/host/host_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace verdax {

namespace {

// Folds a to z only and ignores the locale, so bytes outside ASCII have to match exactly.
char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// lstat does not follow links, so a symbolic link whose target is missing still counts as an
// entry.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Appends the components of text to parts: "." dropped, ".." goes up but
// never below floor.
void AddComponents(std::vector<std::string>& parts, std::string_view text, size_t floor) {
  size_t at = 0;
  // Doubled or trailing separators yield empty parts, which are dropped: "a//b\..\c" leaves a and
  // c.
  while (at <= text.size()) {
    size_t end = at;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    std::string_view part = text.substr(at, end - at);
    if (part == "..") {
      if (parts.size() > floor) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    at = end + 1;
  }
}

std::vector<std::string> HostComponents(std::string_view path) {
  std::vector<std::string> parts;
  AddComponents(parts, path, 0);
  return parts;
}

std::string HostPathOf(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path.empty() ? "/" : path;
}

// An absolute, normalised host directory; symbolic links resolved when it exists.
std::string NormalDirectory(const std::string& path, const std::string& base) {
  std::string absolute = (!path.empty() && path[0] == '/') ? path : JoinHostPath(base, path);
  std::vector<std::string> parts = HostComponents(absolute);
  std::string normal = HostPathOf(parts, parts.size());
  char real[PATH_MAX];
  // Below compares paths as text, so drive roots and the working directory both need their links
  // resolved in the same way.
  if (realpath(normal.c_str(), real) != nullptr) return real;
  return normal;
}

// Demands a separator right after the root, so /srv/dosx is not below /srv/dos. The root "/" would
// fail that test for /srv, hence its own case.
bool Below(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

char DriveLetterOf(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return 0;
  char letter = FoldCase(name[0]);
  return (letter >= 'A' && letter <= 'Z') ? letter : 0;
}

}  // namespace

std::string JoinHostPath(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

std::vector<std::string> ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  DIR* handle = opendir(directory.c_str());
  if (handle == nullptr) return names;
  while (dirent* entry = readdir(handle)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(handle);
  // readdir promises no order; sorting lets FindEntry pick the same entry each time when several
  // differ only in case.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> FindEntry(const std::string& directory, std::string_view name) {
  if (Exists(JoinHostPath(directory, name))) return std::string(name);
  for (const std::string& entry : ListDirectory(directory)) {
    if (SameBlind(entry, name)) return entry;  // the list is in byte order
  }
  return std::nullopt;
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

namespace {
bool GlobBlind(std::string_view pattern, std::string_view name) {
  // Iterative match with one back-track point for the last "*".
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // Lets the last "*" swallow one more byte and retries from there. With "*ab" on "aab", b
      // fails against the second a, so the star takes the first a and "ab" matches the rest.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}
}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (GlobBlind(pattern, name)) return true;
  // DOS: NAME.* and *.* also find names without an extension.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    // For "README.*" and the name README this compares "README" alone; "*.*" shrinks to "*".
    return GlobBlind(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

// The working directory is settled first, because a relative drive setting is taken from it. An
// empty setting counts as unset.
DriveMap::DriveMap(const Environment& environment, std::string workingDirectory)
    : workingDirectory_(NormalDirectory(workingDirectory, "/")) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::optional<std::string> setting = environment.Get(std::string("VERDAX_DRIVE_") + letter);
    if (setting && !setting->empty()) {
      roots_[static_cast<size_t>(letter - 'A')] = NormalDirectory(*setting, workingDirectory_);
    }
  }
  if (!roots_['C' - 'A']) roots_['C' - 'A'] = "/";
}

std::optional<std::string> DriveMap::Root(char letter) const {
  letter = FoldCase(letter);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return roots_[static_cast<size_t>(letter - 'A')];
}

char DriveMap::CurrentDrive() const {
  char best = 'C';
  size_t bestLength = 0;
  bool found = false;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const auto& root = roots_[static_cast<size_t>(letter - 'A')];
    if (!root || !Below(workingDirectory_, *root)) continue;
    // With C at "/" and D at /srv/dos, a working directory of /srv/dos/door gives lengths 0 and 8,
    // so D wins. On equal lengths the earlier letter stays, as only a longer root replaces it.
    size_t length = *root == "/" ? 0 : root->size();
    if (!found || length > bestLength) {
      best = letter;
      bestLength = length;
      found = true;
    }
  }
  return best;
}

std::optional<std::string> DriveMap::WorkingDirectoryBelow(char letter) const {
  std::optional<std::string> root = Root(letter);
  if (!root || !Below(workingDirectory_, *root)) return std::nullopt;
  if (*root == "/") return workingDirectory_.substr(1);
  if (workingDirectory_.size() == root->size()) return std::string();
  return workingDirectory_.substr(root->size() + 1);
}

// Chooses where the name starts, then lets AddComponents apply the rest. floor is the number of
// components in the drive's root, so ".." cannot leave the drive: with D at /srv/dos, "D:\..\x"
// gives /srv/dos/x. Host paths keep a floor of 0.
std::optional<std::vector<std::string>> DriveMap::Components(std::string_view name) const {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> parts;
  std::string_view rest = name;
  size_t floor = 0;
  auto startAt = [&](const std::string& root, bool fromWorkingDirectory) {
    parts = HostComponents(root);
    floor = parts.size();
    if (fromWorkingDirectory) parts = HostComponents(workingDirectory_);
  };

  if (name[0] == '/') {
    // a host path, taken as it is
  } else if (char letter = DriveLetterOf(name)) {
    std::optional<std::string> root = Root(letter);
    if (!root) return std::nullopt;
    rest = name.substr(2);
    bool fromRoot = !rest.empty() && IsSeparator(rest[0]);
    // "D:x" starts at the working directory if that lies on D, otherwise at D's root, since no
    // separate directory is kept per drive.
    startAt(*root, !fromRoot && WorkingDirectoryBelow(letter).has_value());
  } else {
    std::optional<std::string> root = Root(CurrentDrive());
    bool onDrive = root && Below(workingDirectory_, *root);
    if (name[0] == '\\') {
      if (!root) return std::nullopt;
      startAt(*root, false);
    } else if (onDrive) {
      startAt(*root, true);
    } else {
      parts = HostComponents(workingDirectory_);
    }
  }
  AddComponents(parts, rest, floor);
  return parts;
}

std::optional<std::string> DriveMap::Resolve(std::string_view name) const {
  std::optional<std::vector<std::string>> parts = Components(name);
  if (!parts) return std::nullopt;
  std::string asGiven = HostPathOf(*parts, parts->size());
  if (Exists(asGiven)) return asGiven;

  std::string path = "/";
  bool resolving = true;
  for (const std::string& part : *parts) {
    std::string found = part;
    if (resolving) {
      std::optional<std::string> entry = FindEntry(path, part);
      if (entry) {
        found = *entry;
      } else {
        // Nothing can exist below a missing component, so the remaining ones are appended as given
        // without further lookups.
        resolving = false;
      }
    }
    path = JoinHostPath(path, found);
  }
  return path;
}

std::optional<DriveMap::Split> DriveMap::ResolveParent(std::string_view name) const {
  std::optional<std::vector<std::string>> parts = Components(name);
  if (!parts || parts->empty()) return std::nullopt;
  Split split;
  split.last = parts->back();
  std::string directory = HostPathOf(*parts, parts->size() - 1);
  // The directory begins with "/", so Components takes it as a host path and does not apply the
  // drive map a second time.
  split.directory = directory == "/" ? directory : *Resolve(directory);
  return split;
}

}  // namespace verdax
