// sz's progress (what `sz -vv` writes on its standard error) read a line at
// a time. sz's own counts are what it handed its line, not what reached the
// caller: verdax-sz takes each file's progress and result from the exchange
// and passes on only sz's other messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace verdax_sz {

// One file of the batch as sz reported it.
struct SentFile {
  std::string name;       // as sz named it (the path it was given)
  long long size = -1;    // -1 until a progress line gives it
  long long sent = 0;     // bytes sz reports sent
  bool finished = false;  // sz wrote its end-of-file line
};

class SzProgress {
 public:
  // Takes bytes of sz's standard error; returns the lines to show, each
  // ended by "\r" (a progress update, drawn over the last) or "\n".
  std::vector<std::string> Feed(std::string_view bytes);
  // The unfinished rest, at the end of sz's output.
  std::vector<std::string> Finish();
  [[nodiscard]] const std::vector<SentFile>& Files() const { return files_; }

 private:
  std::string Interpret(const std::string& line);

  std::string partial_;
  std::vector<SentFile> files_;
};

// Progress updates (lines ended by "\r") at most one per interval: a later
// one waits and goes out once the interval has passed, or just before the
// next "\n" line, or at the end. "\n" lines (a file begun, a file's result)
// always go out, in order.
class UpdateThrottle {
 public:
  explicit UpdateThrottle(long long intervalMs) : intervalMs_(intervalMs) {}
  std::vector<std::string> Take(const std::vector<std::string>& lines, long long nowMs);
  // The update still waiting, if any.
  std::vector<std::string> Flush();

 private:
  long long intervalMs_;
  long long shownMs_ = 0;
  bool shownAny_ = false;
  std::string waiting_;
};

}  // namespace verdax_sz
