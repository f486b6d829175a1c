// On a local logon (port 0) the door has no caller link and the sysop is the
// caller: "downloading" copies the batch where the sysop can find it.
#include "local_copy.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "adapter.h"
#include "batch_report.h"
#include "relay.h"

namespace verdax_sz {

namespace {

constexpr const char* kDefaultDirectory = "downloads";

std::string Reason() { return std::strerror(errno); }

// "NAME-2.EXT", "NAME-3.EXT"...: the first of name's forms no file of the
// batch has (the extension kept, so the copy still opens as what it is).
std::string DistinctName(const std::string& name, const std::set<std::string>& taken) {
  const size_t dot = name.find_last_of('.');
  const bool extension = dot != std::string::npos && dot > 0;
  const std::string stem = extension ? name.substr(0, dot) : name;
  const std::string tail = extension ? name.substr(dot) : "";
  for (int n = 2;; ++n) {
    std::string candidate = stem + "-" + std::to_string(n) + tail;
    if (taken.count(candidate) == 0) return candidate;
  }
}

bool CopyBytes(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = write(to, buffer + done, static_cast<size_t>(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        if (written == 0) errno = ENOSPC;
        return false;
      }
      done += written;
    }
  }
}

// Through a temporary name in the directory, renamed over the target once
// the bytes are all there: a failed copy leaves nothing half-written.
bool CopyInto(int from, const std::string& directory, const std::string& name, std::string& why) {
  const std::string target = directory + "/" + name;
  std::string temporary = directory + "/.verdax-sz-XXXXXX";
  const int to = mkstemp(temporary.data());
  if (to < 0) {
    why = Reason();
    return false;
  }
  bool copied = CopyBytes(from, to);
  if (!copied) why = Reason();
  fchmod(to, 0644);  // mkstemp makes 0600; a download is the sysop's to read
  if (close(to) != 0 && copied) {
    copied = false;
    why = Reason();
  }
  if (copied && rename(temporary.c_str(), target.c_str()) != 0) {
    copied = false;
    why = Reason();
  }
  if (!copied) unlink(temporary.c_str());
  return copied;
}


// One file, with the lines a transfer writes: Missing for a file that
// cannot be read, else Sending and then Sent or Not sent.
bool CopyOne(const std::string& source, const std::string& directory, const std::string& name,
             std::string& why) {
  const std::string shownName = BaseName(source);
  const int from = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) {
    why = Reason();
    WriteAll(2, MissingLine(shownName, why));
    return false;
  }
  struct stat info {};
  if (fstat(from, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = "not a regular file";
    WriteAll(2, MissingLine(shownName, why));
    close(from);
    return false;
  }
  const Micros started = NowMicros();
  const long long size = static_cast<long long>(info.st_size);
  WriteAll(2, SendingLine(shownName));
  const bool copied = CopyInto(from, directory, name, why);
  close(from);
  const Micros took = NowMicros() - started;
  WriteAll(2, copied ? SentLine(shownName, size, Rate(size, took), took)
                     : NotSentLine(shownName, 0, size, "cannot copy to " + directory + ": " + why));
  return copied;
}

}  // namespace

int CopyBatch(const std::vector<std::string>& files) {
  const char* setting = std::getenv("VERDAX_LOCAL_DOWNLOADS");
  std::string directory = setting != nullptr && *setting != '\0' ? setting : kDefaultDirectory;
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    for (const std::string& file : files) {
      struct stat info {};
      const long long size = stat(file.c_str(), &info) == 0 ? info.st_size : -1;
      WriteAll(2, NotSentLine(BaseName(file), 0, size,
                              "cannot make " + directory + ": " + error.message()));
    }
    Report("a local logon: cannot make " + directory + ": " + error.message() +
           "; nothing copied");
    return kExitCannotCopy;
  }
  char real[PATH_MAX];
  if (realpath(directory.c_str(), real) != nullptr) directory = real;

  // Two entries of one name (from two directories) are both kept: the later
  // one gets a name of its own instead of overwriting the first.
  std::set<std::string> taken;
  for (const std::string& file : files) taken.insert(BaseName(file));
  std::set<std::string> used;
  int copied = 0;
  for (const std::string& file : files) {
    std::string name = BaseName(file);
    const bool renamed = used.count(name) != 0;
    if (renamed) name = DistinctName(name, taken);
    taken.insert(name);
    used.insert(name);
    std::string why;
    if (CopyOne(file, directory, name, why)) {
      ++copied;
      if (renamed)
        Report("a local logon: " + file + " copied as " + name + ": a file named " +
               BaseName(file) + " came before it in the batch");
    } else {
      Report("a local logon: cannot copy " + file + " to " + directory + ": " + why);
    }
  }
  Report("a local logon: " + std::to_string(copied) + " of " + std::to_string(files.size()) +
         " files copied to " + directory);
  return copied == static_cast<int>(files.size()) ? 0 : kExitCannotCopy;
}

}  // namespace verdax_sz
