// What the protocol program's report lines say of each file of the batch,
// as verdax-sz writes them: "Sending NAME" when a file begins, "Sending NAME:
// SENT of SIZE bytes, RATE cps" as it goes, and one verdict a file: "Sent
// NAME: BYTES bytes, RATE cps[, SECS s]" (it reached the receiver whole),
// "Not sent NAME: SENT of SIZE bytes, REASON" or "Missing NAME: REASON".
// Other lines (another program's) are passed over. Beside the program's own
// figures it keeps what the door has put on the caller's line: the program's
// figure less what the door still held for the caller, never more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace verdax {

enum class FileOutcome { kSending, kSent, kNotSent, kMissing };

struct FileProgress {
  std::string name;   // as the program named it (a base name)
  int64_t bytes = 0;  // as the program reported them
  int64_t onLine = 0;  // on the caller's line by the door's count
  int64_t size = -1;  // -1 until a line gives it
  int64_t cps = 0;    // the program's own rate
  int64_t beganMs = 0, endedMs = 0;
  int64_t programMs = -1;  // the seconds the program gave, -1 when none
  FileOutcome outcome = FileOutcome::kSending;
  std::string reason;  // a Not sent or Missing line's
  bool finished = false;  // a verdict line came
};

class TransferProgress {
 public:
  // True when the line said something of a file. held: bytes the program
  // wrote that the door had not yet put on the caller's line.
  bool Take(std::string_view line, int64_t nowMs, int64_t held = 0);
  // The current file's count on the line, with what the door holds now.
  void Update(int64_t held);
  [[nodiscard]] const std::vector<FileProgress>& Files() const { return files_; }
  // The file the program reported for this name (base names compared
  // without regard to letter case), or nullptr.
  [[nodiscard]] const FileProgress* Find(std::string_view name) const;
  // Whether the program gave any file a verdict line: then each file is
  // credited by its own, and a file without "Sent" is not.
  [[nodiscard]] bool HasVerdicts() const { return verdicts_; }
  // Files begun so far ("Sending" lines), for "file N of M".
  [[nodiscard]] int Begun() const;
  // The door's rate for a file: its bytes on the line over the time since it began.
  [[nodiscard]] static int64_t RateOnLine(const FileProgress& file, int64_t nowMs);

 private:
  FileProgress& Current(std::string_view name, int64_t nowMs);
  std::vector<FileProgress> files_;
  bool verdicts_ = false;
};

// The base name of a path in DOS or host form, as the program names files.
[[nodiscard]] std::string BaseName(std::string_view name);

}  // namespace verdax
