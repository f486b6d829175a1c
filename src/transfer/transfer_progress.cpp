/*
 * Turns the sender's output lines into one record per file sent. Take parses a line and writes its
 * figures into the record that Current picks, the newest in files_ or a fresh one. Find later
 * looks a record up by base name.
 */
#include "transfer/transfer_progress.h"

#include <cstdio>

#include "terminal/system_services.h"

namespace verdax {

namespace {

std::string BaseName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\:");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace

// A file sent again after its "Sent" line gets a second record. The reference holds only until the
// next push_back.
FileProgress& TransferProgress::Current(std::string_view name, int64_t nowMs) {
  if (files_.empty() || files_.back().name != name || files_.back().finished) {
    FileProgress file;
    file.name = std::string(name);
    file.beganMs = nowMs;
    files_.push_back(std::move(file));
  }
  return files_.back();
}

bool TransferProgress::Take(std::string_view line, int64_t nowMs) {
  long long sent = 0, size = 0, cps = 0;
  // The last ": " parts name from figures, so "Sending A: B: 5 of 9 bytes, 2 cps" names "A: B".
  const size_t colon = line.rfind(": ");
  if (line.starts_with("Sending ")) {
    const std::string rest(line.substr(8));
    if (colon == std::string_view::npos) {
      Current(rest, nowMs);
      return true;
    }
    const std::string numbers(line.substr(colon + 2));
    if (std::sscanf(numbers.c_str(), "%lld of %lld bytes, %lld cps", &sent, &size, &cps) != 3) {
      return false;
    }
    FileProgress& file = Current(line.substr(8, colon - 8), nowMs);
    file.bytes = sent;
    file.size = size;
    file.cps = cps;
    return true;
  }
  if (line.starts_with("Sent ") && colon != std::string_view::npos) {
    const std::string numbers(line.substr(colon + 2));
    if (std::sscanf(numbers.c_str(), "%lld bytes, %lld cps", &sent, &cps) != 2) return false;
    FileProgress& file = Current(line.substr(5, colon - 5), nowMs);
    file.bytes = sent;
    // No progress line gave a size, so the bytes sent stand for it.
    if (file.size < 0) file.size = sent;
    file.cps = cps;
    file.endedMs = nowMs;
    file.finished = true;
    return true;
  }
  return false;
}

// The earliest record wins when a name was sent twice.
const FileProgress* TransferProgress::Find(std::string_view name) const {
  const std::string wanted = UpperCase(BaseName(name));
  for (const FileProgress& file : files_)
    if (UpperCase(BaseName(file.name)) == wanted) return &file;
  return nullptr;
}

}  // namespace verdax
