// The lines verdax-sz writes on standard error for the door, one file at a
// time: "Sending NAME\n" when a file begins, "Sending NAME: SENT of SIZE
// bytes, RATE cps\r" while it goes, then one of "Sent NAME: BYTES bytes,
// RATE cps, SECS s\n", "Not sent NAME: SENT of SIZE bytes, REASON\n" or
// "Missing NAME: REASON\n". The door credits each file by its own line.
#pragma once

#include <string>
#include <vector>

#include "zmodem_observer.h"

namespace verdax_sz {

using Lines = std::vector<std::string>;
using Micros = long long;  // a monotonic clock, microseconds

// NAME in every line: the listed path's last part.
std::string BaseName(const std::string& path);

std::string SendingLine(const std::string& name);
std::string ProgressLine(const std::string& name, long long sent, long long size, long long rate);
std::string SentLine(const std::string& name, long long bytes, long long rate, Micros elapsed);
std::string NotSentLine(const std::string& name, long long sent, long long size,
                        const std::string& reason);
std::string MissingLine(const std::string& name, const std::string& reason);

// Bytes a second over elapsed, whole; an elapsed under a millisecond counts
// as one (a small file on a fast line), so a rate is never a division by 0.
long long Rate(long long bytes, Micros elapsed);

struct ListedFile {
  std::string path;
  long long size = -1;
};

// One batch's files as sz offers them, told by the ZMODEM exchange.
class BatchReport {
 public:
  // Progress updates at most this often (and, while bytes move, at least).
  static constexpr Micros kProgressInterval = 250'000;

  explicit BatchReport(std::vector<ListedFile> files) : files_(std::move(files)) {
    state_.resize(files_.size());
  }

  // The lines for the exchange's latest events, taken at now.
  Lines Take(const std::vector<ZmodemEvent>& events, const ZmodemObserver& observer, Micros now);
  // A held-back progress update whose time has come.
  Lines Due(Micros now);
  // When Due next has something; -1 for never.
  [[nodiscard]] Micros NextDue() const;
  // The batch is over: every file without its result gets "Not sent",
  // the one on its way with reason, the ones never offered with theirs.
  Lines End(const std::string& reason, const std::string& unofferedReason);

  [[nodiscard]] bool AllSent() const;
  // The listed paths of the files not sent.
  [[nodiscard]] std::vector<std::string> Unsent() const;

 private:
  struct FileState {
    enum class Result { kPending, kSent, kNotSent } result = Result::kPending;
    bool offered = false;
    Micros offeredAt = 0;
    Micros firstDataAt = -1;
    long long sent = 0;
    Micros shownAt = -1;   // the latest progress update written
    bool waiting = false;  // an update held back by the interval
  };

  int Match(const std::string& offeredName);
  std::string Progress(size_t index, Micros now);
  [[nodiscard]] long long SizeOf(size_t index) const;

  std::vector<ListedFile> files_;
  std::vector<FileState> state_;
  std::vector<int> listedFor_;  // observed file -> listed file, -1 when none
  size_t next_ = 0;             // the first listed file not yet offered
  int current_ = -1;            // the listed file on its way
};

}  // namespace verdax_sz
