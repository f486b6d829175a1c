// DOS names on the host's file system: the drive map, both separators, and
// the case-blind lookup of names that do not exist as given.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace verdax {

class DriveMap {
 public:
  // VERDAX_DRIVE_<L> for each letter; C is "/" unless set. workingDirectory
  // is an absolute host path.
  DriveMap(const Environment& environment, std::string workingDirectory);

  [[nodiscard]] const std::string& WorkingDirectory() const { return workingDirectory_; }
  // Host directory of drive A..Z, or nothing when the letter is unmapped.
  [[nodiscard]] std::optional<std::string> Root(char letter) const;
  // The drive whose root holds the working directory (longest root wins);
  // C when none does.
  [[nodiscard]] char CurrentDrive() const;
  // The working directory below the drive's root, "" at the root itself;
  // nothing when the working directory is not on that drive.
  [[nodiscard]] std::optional<std::string> WorkingDirectoryBelow(char letter) const;

  // The host path a DOS or host name stands for, existing components found
  // case-blind, missing ones kept as given. Nothing for an unmapped drive
  // or a name holding a NUL byte.
  [[nodiscard]] std::optional<std::string> Resolve(std::string_view name) const;
  // Resolve, split into the host directory and the last component as given
  // (wildcards untouched). Nothing as for Resolve, or when no last component.
  struct Split {
    std::string directory;
    std::string last;
  };
  [[nodiscard]] std::optional<Split> ResolveParent(std::string_view name) const;

 private:
  // Absolute host path, lexically: drive map, separators, "." and "..".
  [[nodiscard]] std::optional<std::vector<std::string>> Components(std::string_view name) const;

  std::array<std::optional<std::string>, 26> roots_;
  std::string workingDirectory_;
};

// Joins a host directory and a name with one "/".
[[nodiscard]] std::string JoinHostPath(const std::string& directory, std::string_view name);
// The entry of a host directory that matches name: the name itself when it
// exists, else the first case-blind match in byte order.
[[nodiscard]] std::optional<std::string> FindEntry(const std::string& directory,
                                                   std::string_view name);
// The entries of a host directory, in byte order, without "." and "..".
[[nodiscard]] std::vector<std::string> ListDirectory(const std::string& directory);
// DOS wildcard match, case-blind: "*" any run, "?" any one byte; a pattern
// ending in ".*" also matches the name without an extension.
[[nodiscard]] bool WildcardMatch(std::string_view pattern, std::string_view name);
[[nodiscard]] bool HasWildcard(std::string_view name);

}  // namespace verdax
