/*
 * Turns a protocol program's report lines into one record per file. Take picks the form by its
 * leading word, reads the figures, and fetches the record through Current, which continues the
 * last record or appends a new one. Update then sets that last record's count on the line, while
 * Find, Begun and RateOnLine read the results. Lines must arrive in the order they were written,
 * since figures go to the newest record.
 */
#include "transfer/transfer_progress.h"

#include <algorithm>
#include <cstdio>

#include "system/system_services.h"

namespace verdax {

namespace {

// The closing space belongs to the match, and each length marks where the name starts.
constexpr std::string_view kSending = "Sending ";
constexpr std::string_view kSent = "Sent ";
constexpr std::string_view kNotSent = "Not sent ";
constexpr std::string_view kMissing = "Missing ";

// The ": " after the name whose rest reads as the numbers of this form; a
// name may hold ": " itself, a reason too, so each place is tried in turn.
size_t NumbersAfterName(std::string_view rest, const char* form, long long* a, long long* b) {
  // In "A: B.ZIP: 100 of 200 bytes, error: 5" the first place fails on "B.ZIP" and the second
  // yields 100 and 200; searching from the end would stop inside the reason.
  for (size_t at = rest.find(": "); at != std::string_view::npos; at = rest.find(": ", at + 1)) {
    if (at == 0) continue;
    const std::string numbers(rest.substr(at + 2));
    if (std::sscanf(numbers.c_str(), form, a, b) == 2) return at;
  }
  return std::string_view::npos;
}

// "0.4" or "12" seconds in milliseconds; -1 when it is no number.
int64_t SecondsMs(std::string_view text) {
  double seconds = 0;
  char after = 0;
  const std::string copy(text);
  // The extra %c catches trailing text: "12x" converts two fields and is refused, "12" only one.
  if (std::sscanf(copy.c_str(), "%lf%c", &seconds, &after) != 1 || seconds < 0) return -1;
  return static_cast<int64_t>(seconds * 1000.0 + 0.5);
}

}  // namespace

std::string BaseName(std::string_view name) {
  // The colon counts as a separator, so "C:A.ZIP" gives "A.ZIP".
  const size_t slash = name.find_last_of("/\\:");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// A finished record is not reopened, so a name sent twice gets two records. The reference holds
// only until the next record is appended, which may move the vector's contents.
FileProgress& TransferProgress::Current(std::string_view name, int64_t nowMs) {
  if (files_.empty() || files_.back().name != name || files_.back().finished) {
    FileProgress file;
    file.name = std::string(name);
    file.beganMs = nowMs;
    files_.push_back(std::move(file));
  }
  return files_.back();
}

bool TransferProgress::Take(std::string_view line, int64_t nowMs, int64_t held) {
  long long sent = 0, size = 0, cps = 0;
  if (line.starts_with(kSending)) {
    const std::string_view rest = line.substr(kSending.size());
    // The figures hold no ": ", so the last one ends the name even when the name has its own.
    const size_t colon = line.rfind(": ");
    if (colon == std::string_view::npos) {
      Current(rest, nowMs);
      return true;
    }
    const std::string numbers(line.substr(colon + 2));
    if (std::sscanf(numbers.c_str(), "%lld of %lld bytes, %lld cps", &sent, &size, &cps) != 3) {
      return false;
    }
    FileProgress& file = Current(line.substr(kSending.size(), colon - kSending.size()), nowMs);
    file.bytes = sent;
    file.size = size;
    file.cps = cps;
    Update(held);
    return true;
  }
  if (line.starts_with(kSent)) {
    const std::string_view rest = line.substr(kSent.size());
    const size_t colon = rest.rfind(": ");
    if (colon == std::string_view::npos) return false;
    const std::string numbers(rest.substr(colon + 2));
    int fields = std::sscanf(numbers.c_str(), "%lld bytes, %lld cps", &sent, &cps);
    if (fields != 2) return false;
    int64_t programMs = -1;
    // The seconds are optional: "900 bytes, 2250 cps, 0.4 s" gives 400 ms, and without them
    // programMs stays -1.
    if (const size_t comma = numbers.find(" cps, "); comma != std::string::npos) {
      std::string_view secs = std::string_view(numbers).substr(comma + 6);
      if (secs.ends_with(" s")) programMs = SecondsMs(secs.substr(0, secs.size() - 2));
    }
    FileProgress& file = Current(rest.substr(0, colon), nowMs);
    file.bytes = file.onLine = sent;  // the receiver answered its end: all of it is there
    if (file.size < 0) file.size = sent;
    file.cps = cps;
    file.programMs = programMs;
    file.endedMs = nowMs;
    file.outcome = FileOutcome::kSent;
    file.finished = verdicts_ = true;
    return true;
  }
  if (line.starts_with(kNotSent)) {
    const std::string_view rest = line.substr(kNotSent.size());
    const size_t colon = NumbersAfterName(rest, "%lld of %lld bytes", &sent, &size);
    if (colon == std::string_view::npos) return false;
    FileProgress& file = Current(rest.substr(0, colon), nowMs);
    file.bytes = sent;
    file.size = size;
    Update(held);
    const std::string_view after = rest.substr(colon + 2);
    // Only the first comma splits, so a reason keeps its own commas.
    const size_t comma = after.find(", ");
    file.reason = comma == std::string_view::npos ? "" : std::string(after.substr(comma + 2));
    file.endedMs = nowMs;
    file.outcome = FileOutcome::kNotSent;
    file.finished = verdicts_ = true;
    return true;
  }
  if (line.starts_with(kMissing)) {
    const std::string_view rest = line.substr(kMissing.size());
    // The first ": " ends the name here, leaving later ones to the reason.
    const size_t colon = rest.find(": ");
    if (colon == std::string_view::npos || colon == 0) return false;
    FileProgress& file = Current(rest.substr(0, colon), nowMs);
    file.reason = std::string(rest.substr(colon + 2));
    file.endedMs = nowMs;
    file.outcome = FileOutcome::kMissing;
    file.finished = verdicts_ = true;
    return true;
  }
  return false;
}

// With 5000 bytes reported and 1200 held the count is 3800; if held then rises to 2000, it stays
// 3800. A Not sent file can still gain as held bytes drain.
void TransferProgress::Update(int64_t held) {
  if (files_.empty()) return;
  FileProgress& file = files_.back();
  if (file.outcome == FileOutcome::kSent || file.outcome == FileOutcome::kMissing) return;
  // Bytes on the line only ever grow: a figure seen once stays a floor.
  file.onLine = std::max(file.onLine, std::max<int64_t>(0, file.bytes - std::max<int64_t>(0, held)));
}

int TransferProgress::Begun() const {
  int begun = 0;
  for (const FileProgress& file : files_)
    if (file.outcome != FileOutcome::kMissing) ++begun;
  return begun;
}

int64_t TransferProgress::RateOnLine(const FileProgress& file, int64_t nowMs) {
  const int64_t endMs = file.finished ? file.endedMs : nowMs;
  // The program's own time is preferred for a sent file: 50000 bytes in 400 ms give 125000 a
  // second. Otherwise the clock runs from beganMs and stops at the verdict; no elapsed time gives
  // 0.
  const int64_t ms = file.outcome == FileOutcome::kSent && file.programMs > 0
                         ? file.programMs
                         : endMs - file.beganMs;
  return ms > 0 ? file.onLine * 1000 / ms : 0;
}

// The earliest match wins when a name occurs twice. The pointer must not be kept across a Take,
// which may append.
const FileProgress* TransferProgress::Find(std::string_view name) const {
  const std::string wanted = UpperCase(BaseName(name));
  for (const FileProgress& file : files_)
    if (UpperCase(BaseName(file.name)) == wanted) return &file;
  return nullptr;
}

}  // namespace verdax
