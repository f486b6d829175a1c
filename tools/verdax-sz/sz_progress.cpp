/*
 * Turns the bytes sz writes on its standard error into lines to show, and thins out the updates
 * among them. Feed gathers bytes until a CR or LF; Interpret then rewrites the lines it
 * recognises, records their counts in the latest SentFile and passes other text through. The last
 * character of a returned line carries its kind, which is what UpdateThrottle sorts by. Call
 * Finish after the last Feed and Flush after the last Take, or the unfinished line and the waiting
 * update are lost.
 */
#include "sz_progress.h"

#include <cstdio>
#include <string>
#include <utility>

namespace verdax_sz {
namespace {

// A line longer than this is no progress line: the rest is dropped.
constexpr size_t kLineLimit = 512;

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> SzProgress::Feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (const char byte : bytes) {
    if (byte != '\r' && byte != '\n') {
      if (partial_.size() < kLineLimit) partial_ += byte;
      continue;
    }
    // CRLF ends a line twice; the second time partial_ is empty, Interpret returns nothing and no
    // blank line is shown.
    std::string shown = Interpret(Trimmed(partial_));
    partial_.clear();
    if (!shown.empty()) lines.push_back(std::move(shown));
  }
  return lines;
}

std::vector<std::string> SzProgress::Finish() { return Feed("\n"); }

std::vector<std::string> UpdateThrottle::Take(const std::vector<std::string>& lines,
                                              long long nowMs) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') {
      // With an interval of 500 and an update shown at 1000, one at 1400 waits and one at 1500
      // goes out. The newer update replaces the waiting one, whose counts are out of date by then.
      if (!shownAny_ || nowMs - shownMs_ >= intervalMs_) {
        out.push_back(line);
        shownMs_ = nowMs;
        shownAny_ = true;
        waiting_.clear();
      } else {
        waiting_ = line;
      }
      continue;
    }
    if (!waiting_.empty()) out.push_back(std::exchange(waiting_, {}));
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> UpdateThrottle::Flush() {
  if (waiting_.empty()) return {};
  return {std::exchange(waiting_, {})};
}

std::string SzProgress::Interpret(const std::string& line) {
  if (line.empty()) return {};
  if (line.rfind("Sending: ", 0) == 0) {
    files_.push_back({line.substr(9)});
    return "Sending " + BaseName(files_.back().name) + "\n";
  }
  long long sent = 0, size = 0, rate = 0;
  char ignored = 0;
  if (!files_.empty() && line.rfind("Bytes Sent:", 0) == 0) {
    SentFile& file = files_.back();
    const std::string name = BaseName(file.name);
    // Three conversions are enough, so text after the rate is allowed. A result line such as
    // "Bytes Sent:1024 BPS:99" fails at the missing slash with one conversion and falls to the
    // scan below.
    if (std::sscanf(line.c_str(), "Bytes Sent:%lld/%lld BPS:%lld%c", &sent, &size, &rate,
                    &ignored) >= 3) {
      file.sent = sent;
      file.size = size;
      return "Sending " + name + ": " + std::to_string(sent) + " of " + std::to_string(size) +
             " bytes, " + std::to_string(rate) + " cps\r";
    }
    if (std::sscanf(line.c_str(), "Bytes Sent:%lld BPS:%lld", &sent, &rate) == 2) {
      file.sent = sent;
      file.finished = true;
      return "Sent " + name + ": " + std::to_string(sent) + " bytes, " + std::to_string(rate) +
             " cps\n";
    }
  }
  return line + "\n";
}

}  // namespace verdax_sz
