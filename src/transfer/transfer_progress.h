// What the protocol program's progress lines say of each file of the batch,
// as verdax-sz writes them: "Sending NAME" when a file begins, "Sending NAME:
// SENT of SIZE bytes, RATE cps" as it goes, "Sent NAME: BYTES bytes, RATE cps"
// when it is done. Other lines (another program's) are passed over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace verdax {

struct FileProgress {
  std::string name;  // as the program named it (a base name)
  int64_t bytes = 0;
  int64_t size = -1;  // -1 until a line gives it
  int64_t cps = 0;
  int64_t beganMs = 0, endedMs = 0;
  bool finished = false;
};

class TransferProgress {
 public:
  // True when the line said something of a file.
  bool Take(std::string_view line, int64_t nowMs);
  [[nodiscard]] const std::vector<FileProgress>& Files() const { return files_; }
  // The file the program reported for this name (base names compared
  // without regard to letter case), or nullptr.
  [[nodiscard]] const FileProgress* Find(std::string_view name) const;

 private:
  FileProgress& Current(std::string_view name, int64_t nowMs);
  std::vector<FileProgress> files_;
};

}  // namespace verdax
