/*
 * Turns the events seen in a ZMODEM exchange into text lines about each listed file, and keeps the
 * state that decides which line is due. Take ties each offered file to an entry of the list,
 * updates that entry as data, end or skip events arrive, and finishes by asking Due for a progress
 * line. Between events the caller can wait until NextDue and call Due itself. A file leaves the
 * pending state once, with one result line; End then closes whatever is still pending, so it
 * belongs after the last Take.
 */
#include "batch_report.h"

#include <cstdio>

namespace verdax_sz {

// Only '/' separates: a path without one comes back whole, and one ending in '/' gives an empty
// name.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SendingLine(const std::string& name) { return "Sending " + name + "\n"; }

std::string ProgressLine(const std::string& name, long long sent, long long size, long long rate) {
  return "Sending " + name + ": " + std::to_string(sent) + " of " + std::to_string(size) +
         " bytes, " + std::to_string(rate) + " cps\r";
}

std::string SentLine(const std::string& name, long long bytes, long long rate, Micros elapsed) {
  // Three decimals, and a millisecond at least (as in Rate): a small file on
  // a fast line takes less, and "0.0 s" would read as no time at all.
  if (elapsed < 1000) elapsed = 1000;
  // Room for any elapsed: the largest Micros value is 13 digits of seconds, plus the point and
  // three decimals.
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(elapsed) / 1e6);
  return "Sent " + name + ": " + std::to_string(bytes) + " bytes, " + std::to_string(rate) +
         " cps, " + seconds + " s\n";
}

std::string NotSentLine(const std::string& name, long long sent, long long size,
                        const std::string& reason) {
  return "Not sent " + name + ": " + std::to_string(sent) + " of " + std::to_string(size) +
         " bytes, " + reason + "\n";
}

std::string MissingLine(const std::string& name, const std::string& reason) {
  return "Missing " + name + ": " + reason + "\n";
}

long long Rate(long long bytes, Micros elapsed) {
  if (elapsed < 1000) elapsed = 1000;
  // The product is taken in double because bytes times a million would overflow a long long from
  // about 9.2 TB on. The cast drops the fraction: 1000 bytes in 3 seconds give 333.
  return static_cast<long long>(static_cast<double>(bytes) * 1e6 / static_cast<double>(elapsed));
}

long long BatchReport::SizeOf(size_t index) const { return files_[index].size; }

// The search only goes forward from next_, so two entries with the same base name are matched in
// list order. Entries jumped over are not tried again; they stay pending and get the unoffered
// reason in End. Returns -1 when the list is used up.
int BatchReport::Match(const std::string& offeredName) {
  for (size_t j = next_; j < files_.size(); ++j) {
    if (BaseName(files_[j].path) == offeredName) {
      next_ = j + 1;
      return static_cast<int>(j);
    }
  }
  // A name sz spelled its own way: the next file of the list, as sz goes in order.
  if (next_ < files_.size()) return static_cast<int>(next_++);
  return -1;
}

std::string BatchReport::Progress(size_t index, Micros now) {
  FileState& file = state_[index];
  file.waiting = false;
  file.shownAt = now;
  // The rate counts from the first data, so the wait for the receiver's answer to the offer does
  // not lower it.
  const Micros since = file.firstDataAt >= 0 ? file.firstDataAt : file.offeredAt;
  return ProgressLine(BaseName(files_[index].path), file.sent, SizeOf(index),
                      Rate(file.sent, now - since));
}

Lines BatchReport::Take(const std::vector<ZmodemEvent>& events, const ZmodemObserver& observer,
                        Micros now) {
  Lines lines;
  for (const ZmodemEvent& event : events) {
    if (event.file < 0) continue;
    const ObservedFile& observed = observer.Files()[static_cast<size_t>(event.file)];
    if (event.kind == ZmodemEvent::Kind::kOffered) {
      // event.file is the observer's numbering, which need not be the list's; listedFor_
      // translates, with -1 for no entry.
      if (listedFor_.size() <= static_cast<size_t>(event.file))
        listedFor_.resize(static_cast<size_t>(event.file) + 1, -1);
      // Done before current_ moves on, so the earlier file's result line comes ahead of the next
      // Sending line.
      if (current_ >= 0 && state_[current_].result == FileState::Result::kPending) {
        FileState& left = state_[current_];
        left.result = FileState::Result::kNotSent;
        lines.push_back(NotSentLine(BaseName(files_[current_].path), left.sent, SizeOf(current_),
                                    "sz went on to the next file before the receiver answered "
                                    "this one's end"));
      }
      const int listed = Match(observed.name);
      listedFor_[static_cast<size_t>(event.file)] = listed;
      current_ = listed;
      // More offers than listed files: nothing is written, and with current_ at -1 no progress
      // falls due either.
      if (listed < 0) continue;
      FileState& file = state_[listed];
      file.offered = true;
      file.offeredAt = now;
      // A size given with the list wins; the offered one only fills a gap.
      if (files_[listed].size < 0) files_[listed].size = observed.size;
      lines.push_back(SendingLine(BaseName(files_[listed].path)));
      continue;
    }
    if (static_cast<size_t>(event.file) >= listedFor_.size()) continue;
    const int listed = listedFor_[static_cast<size_t>(event.file)];
    // A file that has its result ignores later events, which keeps it to one result line.
    if (listed < 0 || state_[listed].result != FileState::Result::kPending) continue;
    FileState& file = state_[listed];
    const std::string name = BaseName(files_[listed].path);
    switch (event.kind) {
      case ZmodemEvent::Kind::kData:
        if (file.firstDataAt < 0) file.firstDataAt = now;
        file.sent = observed.offset;
        // Only marks an update as wanted. Several data events within one interval end in a single
        // line with the latest offset.
        file.waiting = true;
        break;
      case ZmodemEvent::Kind::kWhole: {
        file.result = FileState::Result::kSent;
        file.waiting = false;
        file.sent = observed.eofAt;
        const Micros since = file.firstDataAt >= 0 ? file.firstDataAt : file.offeredAt;
        // The two times differ: the rate runs from the first data, the seconds from the offer.
        // Offered at 0, first data at 100,000 and whole at 500,000, 900 bytes give 2250 cps and
        // 0.500 s.
        lines.push_back(
            SentLine(name, file.sent, Rate(file.sent, now - since), now - file.offeredAt));
        break;
      }
      case ZmodemEvent::Kind::kSkipped:
        file.result = FileState::Result::kNotSent;
        file.waiting = false;
        lines.push_back(NotSentLine(name, file.sent, SizeOf(listed), "skipped by the receiver"));
        break;
      default:
        break;
    }
  }
  for (std::string& line : Due(now)) lines.push_back(std::move(line));
  return lines;
}

Micros BatchReport::NextDue() const {
  if (current_ < 0 || !state_[current_].waiting) return -1;
  const FileState& file = state_[current_];
  // The first update waits a full interval after the first data: data at 1,000,000 is shown from
  // 1,250,000 on. waiting is set only after firstDataAt, so the sum never starts from -1.
  return (file.shownAt >= 0 ? file.shownAt : file.firstDataAt) + kProgressInterval;
}

Lines BatchReport::Due(Micros now) {
  const Micros due = NextDue();
  if (due < 0 || now < due) return {};
  // A due time of 0 or more means current_ names a file, so the cast cannot see -1.
  return {Progress(static_cast<size_t>(current_), now)};
}

Lines BatchReport::End(const std::string& reason, const std::string& unofferedReason) {
  Lines lines;
  for (size_t i = 0; i < files_.size(); ++i) {
    FileState& file = state_[i];
    // Files with a result are passed over, so a second call returns no lines.
    if (file.result != FileState::Result::kPending) continue;
    file.result = FileState::Result::kNotSent;
    file.waiting = false;
    lines.push_back(NotSentLine(BaseName(files_[i].path), file.sent, SizeOf(i),
                                file.offered ? reason : unofferedReason));
  }
  return lines;
}

// True for an empty batch; a file still pending makes it false.
bool BatchReport::AllSent() const {
  for (const FileState& file : state_)
    if (file.result != FileState::Result::kSent) return false;
  return true;
}

// Gives full paths, not the base names of the lines, in list order. Before End, files still
// pending are among them.
std::vector<std::string> BatchReport::Unsent() const {
  std::vector<std::string> paths;
  for (size_t i = 0; i < files_.size(); ++i)
    if (state_[i].result != FileState::Result::kSent) paths.push_back(files_[i].path);
  return paths;
}

}  // namespace verdax_sz
