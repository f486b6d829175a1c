// verdax-sz: a DSZ-style front end for lrzsz's sz. The door hands its
// protocol program a DSZ command tail; this takes that tail, reads the list
// file it names and sends the files with sz, relayed to its standard input
// and output (the caller link); each file's progress and result go on
// standard error, one line at a time, for the door to show and credit. On a
// local logon (port 0) there is no caller link: the files are copied into a
// local download directory instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "adapter.h"
#include "batch_report.h"
#include "local_copy.h"
#include "relay.h"
#include "sz_progress.h"
#include "zmodem_observer.h"

namespace verdax_sz {

// One write a line, as the door reads them.
void Report(const std::string& message) { WriteAll(2, "verdax-sz: " + message + "\n"); }

[[noreturn]] void Refuse(int code, const std::string& message) {
  Report(message);
  std::exit(code);
}

}  // namespace verdax_sz

namespace {

using namespace verdax_sz;

constexpr const char* kHelp =
    "usage: verdax-sz [port N | portx ADDR,IRQ] [speed N] [OPTION...] sz @LIST...\n"
    "\n"
    "Takes the DSZ-style command tail the Verdax door passes its protocol\n"
    "program and sends the files named in LIST by ZMODEM with lrzsz's sz\n"
    "(found on PATH as sz, else lsz), in binary mode. sz runs on a line of its\n"
    "own that verdax-sz relays to standard input and output (the caller), so\n"
    "sz's flush at the end reaches only that line; every byte sz wrote goes\n"
    "to the caller before verdax-sz exits. A lost caller line (end of file,\n"
    "EPIPE, EIO) or SIGHUP/SIGTERM ends sz.\n"
    "\n"
    "Each file's result is read from the ZMODEM exchange itself (sz's own\n"
    "verdict is not: with -e it calls files the receiver has whole skipped)\n"
    "and written on standard error, one line at a time:\n"
    "  Sending NAME                                 the file is offered\n"
    "  Sending NAME: SENT of SIZE bytes, RATE cps   progress, ended by CR,\n"
    "                                               every 1/4 s while bytes move\n"
    "  Sent NAME: BYTES bytes, RATE cps, SECS s     it reached the receiver whole\n"
    "  Not sent NAME: SENT of SIZE bytes, REASON    it did not (skipped by the\n"
    "                                               receiver, a hang-up ...)\n"
    "  Missing NAME: REASON                         it cannot be read: left out,\n"
    "                                               the rest of the batch goes\n"
    "SENT and BYTES count the file's data verdax-sz has written to the caller;\n"
    "a file is whole when all of it went and the receiver answered its end.\n"
    "\n"
    "  port N, portx ADDR,IRQ  the door's port, in any form the door's settings\n"
    "                          give (portx DIGI,FOSSIL, portx 2E8,FOSSIL ...);\n"
    "                          ignored, since the caller is already on standard\n"
    "                          input/output. port 0 is a local logon: no caller\n"
    "                          link, so the files are copied into\n"
    "                          VERDAX_LOCAL_DOWNLOADS (default: downloads/ in the\n"
    "                          current directory, the board's) instead; a\n"
    "                          second file of the batch with the same name\n"
    "                          is kept as NAME-2.EXT\n"
    "  speed N                 accepted and ignored\n"
    "  pB<N>, ha on|off|slow|both|cts\n"
    "                          DSZ options; accepted and ignored\n"
    "  @LIST                   a text file with one file path a line (CR LF or\n"
    "                          LF line ends; blank lines skipped)\n"
    "\n"
    "VERDAX_SZ_OPTIONS adds sz options, split at blanks, from a short list of\n"
    "those that take no value and only change how the same files go:\n"
    "-e/--escape (escape every control character, for a board that turns LF\n"
    "into CR LF), -8/--try-8k, --start-8k, -o/--16-bit-crc, -T/--turbo. Any\n"
    "other word is refused (64): sz options that run commands on the receiver,\n"
    "open TCP connections, remove or rename files or take a value are not\n"
    "passed on.\n"
    "\n"
    "Exit status: 0 only when every listed file was sent whole (or, on a\n"
    "local logon, copied); sz's own status when it failed (128 + the signal\n"
    "when it was killed). Otherwise, with a message:\n"
    "  64  a tail or VERDAX_SZ_OPTIONS it does not understand (nothing sent)\n"
    "  65  the lists name no files at all (an empty batch is not a transfer)\n"
    "  66  a list that cannot be read\n"
    "  69  neither sz nor lsz on PATH\n"
    "  74  a local logon's file could not be copied\n"
    "  75  sz ended well, but a file was missing, skipped by the receiver\n"
    "      (rz -p) or not sent whole\n"
    "  126 sz found but could not be started\n"
    "\n"
    "The manual: man verdax-sz. The guide: /usr/share/doc/verdax/README.md\n"
    "(PREFIX/share/doc/verdax after make install).\n";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool AllOf(const std::string& text, int (*test)(int)) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(),
                     [test](unsigned char c) { return test(c) != 0; });
}

bool IsDecimal(const std::string& text) { return AllOf(text, isdigit); }

bool IsHandshake(const std::string& word) {
  return word == "on" || word == "off" || word == "slow" || word == "both" || word == "cts";
}

bool Blank(const std::string& line) {
  return std::all_of(line.begin(), line.end(),
                     [](unsigned char c) { return c == ' ' || c == '\t'; });
}

// The door reads its port digit as a number: no digits at all counts as 0.
bool ReadsAsZero(const std::string& value) {
  size_t at = value.find_first_not_of(" \t");
  if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(value[at])))
    return true;
  for (; at < value.size() && std::isdigit(static_cast<unsigned char>(value[at])); ++at) {
    if (value[at] != '0') return false;
  }
  return true;
}

class Tail {
 public:
  explicit Tail(std::vector<std::string> words) : words_(std::move(words)) {}

  // The option words up to "sz", in any order, as DSZ takes them; then the lists.
  void Parse() {
    size_t i = 0;
    for (; i < words_.size(); ++i) {
      const std::string word = Lower(words_[i]);
      if (word == "sz") break;
      if (word == "port" || word == "portx") {
        i = PortOption(i);
      } else if (word == "speed" && IsDecimal(Lower(Next(i)))) {
        ++i;
      } else if (word == "ha" && IsHandshake(Lower(Next(i)))) {
        ++i;
      } else if (word.size() > 2 && word.compare(0, 2, "pb") == 0 && IsDecimal(word.substr(2))) {
        // buffer size: sz manages its own
      } else {
        const std::string next = Next(i);
        Refuse(kExitUsage, "cannot understand \"" + words_[i] +
                               (next.empty() || Lower(next) == "sz" ? "" : " " + next) +
                               "\" (try --help)");
      }
    }
    if (i == words_.size()) Refuse(kExitUsage, "no \"sz\" command in the tail (try --help)");
    if (i + 1 == words_.size()) Refuse(kExitUsage, "\"sz\" names no @LIST (try --help)");
    for (++i; i < words_.size(); ++i) {
      const std::string& argument = words_[i];
      if (argument.size() < 2 || argument[0] != '@')
        Refuse(kExitUsage, "expected @LIST after \"sz\", not \"" + argument + "\"");
      lists_.push_back(argument.substr(1));
    }
  }

  [[nodiscard]] bool LocalLogon() const { return local_; }
  [[nodiscard]] const std::vector<std::string>& Lists() const { return lists_; }

 private:
  [[nodiscard]] std::string Next(size_t i) const {
    return i + 1 < words_.size() ? words_[i + 1] : std::string();
  }

  // Whether word i starts another option (or the command), ending a port value.
  [[nodiscard]] bool StartsOption(size_t i) const {
    const std::string word = Lower(words_[i]);
    if (word == "sz" || word == "port" || word == "portx") return true;
    if (word == "speed") return IsDecimal(Lower(Next(i)));
    if (word == "ha") return IsHandshake(Lower(Next(i)));
    return word.size() > 2 && word.compare(0, 2, "pb") == 0 && IsDecimal(word.substr(2));
  }

  // "port" + the DOOR.SYS port character (none when it was a blank), or
  // "portx" + lines 6 and 5 of VERDAX.CFG as they stand, which may hold
  // blanks and any text (DIGI, FOSSIL). Returns the index of its last word.
  size_t PortOption(size_t i) {
    const bool extended = Lower(words_[i]) == "portx";
    std::string value;
    while (i + 1 < words_.size() && !StartsOption(i + 1)) {
      value += (value.empty() ? "" : " ") + words_[++i];
      if (!extended) break;
    }
    if (extended && value.find(',') == std::string::npos)
      Refuse(kExitUsage, "cannot understand \"portx " + value + "\": no ADDR,IRQ (try --help)");
    if (!extended && ReadsAsZero(value)) local_ = true;
    return i;
  }

  std::vector<std::string> words_;
  std::vector<std::string> lists_;
  bool local_ = false;
};

// The files of one list; refuses when the list cannot be read.
void ReadList(const std::string& path, std::vector<std::string>& files) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Refuse(kExitNoInput, "cannot read the list " + path + ": " + std::strerror(errno));
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) Refuse(kExitNoInput, "cannot read the list " + path);
  const std::string text = contents.str();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!Blank(line)) files.push_back(line);
    start = end + 1;
    if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n')
      ++start;
  }
}

// The sz options VERDAX_SZ_OPTIONS may add: none takes a value, none sends
// anything but the listed files (sz's -c and -i run commands on the
// receiver, --tcp* open connections, -u removes the file sent, -f sends host
// paths, -q silences the reports read here).
constexpr const char* kPassedOptions[] = {"-e", "--escape", "-8",          "--try-8k",
                                          "--start-8k", "-o", "--16-bit-crc", "-T",
                                          "--turbo"};

// VERDAX_SZ_OPTIONS, split at blanks; each word one option of the list above.
std::vector<std::string> ExtraOptions() {
  std::vector<std::string> options;
  const char* setting = std::getenv("VERDAX_SZ_OPTIONS");
  std::istringstream words(setting != nullptr ? setting : "");
  for (std::string word; words >> word;) {
    if (std::find(std::begin(kPassedOptions), std::end(kPassedOptions), word) ==
        std::end(kPassedOptions)) {
      std::string accepted;
      for (const char* option : kPassedOptions)
        accepted += (accepted.empty() ? "" : " ") + std::string(option);
      Refuse(kExitUsage, "VERDAX_SZ_OPTIONS: \"" + word +
                             "\" is not one of the sz options passed on (" + accepted +
                             "); nothing sent");
    }
    options.push_back(word);
  }
  return options;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// sz on PATH, then lsz (the name some systems give lrzsz's sender).
std::string FindSender() {
  const char* pathVariable = std::getenv("PATH");
  std::string path = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
  for (const char* program : {"sz", "lsz"}) {
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      std::string dir = path.substr(start, end - start);
      if (dir.empty()) dir = ".";
      std::string candidate = dir + "/" + program;
      if (IsExecutableFile(candidate)) return candidate;
      start = end + 1;
    }
  }
  return {};
}

// The listed files sz can open now, with their sizes. The others get a
// Missing line and stay out of sz's list, so the rest of the batch still goes.
std::vector<ListedFile> Readable(const std::vector<std::string>& files,
                                 std::vector<std::string>& missing) {
  std::vector<ListedFile> readable;
  for (const std::string& file : files) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    std::string why;
    if (fd < 0) why = std::strerror(errno);
    else if (fstat(fd, &info) != 0) why = std::strerror(errno);
    else if (!S_ISREG(info.st_mode)) why = "not a regular file";
    if (fd >= 0) close(fd);
    if (!why.empty()) {
      WriteAll(2, MissingLine(BaseName(file), why));
      Report("cannot read " + file + ": " + why + "; not sent, the rest of the batch goes");
      missing.push_back(file);
      continue;
    }
    readable.push_back({file, static_cast<long long>(info.st_size)});
  }
  return readable;
}

// sz's own lines about a file (its start, its counts, "skipped:") are its
// view of what it handed its line; the exchange tells what the caller got.
bool SzOwnAccount(const std::string& line) {
  return line.rfind("Sending ", 0) == 0 || line.rfind("Sent ", 0) == 0 ||
         line.find("skipped:") != std::string::npos;
}

// Sends the readable files with sz through the relay; sz's status, or -1
// (errno set) when sz could not be started. Every file ends with its line.
int SendBatch(std::vector<char*>& arguments, BatchReport& report) {
  ZmodemObserver observer;
  SzProgress szOutput;
  RelayWatch watch;
  watch.toCaller = [&](std::string_view bytes, Micros now) {
    return report.Take(observer.Feed(Direction::kFromSender, bytes), observer, now);
  };
  watch.fromCaller = [&](std::string_view bytes, Micros now) {
    return report.Take(observer.Feed(Direction::kFromReceiver, bytes), observer, now);
  };
  watch.szSaid = [&](std::string_view bytes, Micros) {
    std::vector<std::string> passed;
    for (std::string& line : szOutput.Feed(bytes))
      if (!SzOwnAccount(line)) passed.push_back(std::move(line));
    return passed;
  };
  watch.due = [&](Micros now) { return report.Due(now); };
  watch.nextDue = [&] { return report.NextDue(); };
  const RelayEnd end = RunRelayed(arguments, watch);
  if (end.status < 0) return -1;
  for (const std::string& line : szOutput.Finish())
    if (!SzOwnAccount(line)) WriteAll(2, line);
  std::string reason = "the transfer ended before its end was answered";
  if (observer.Aborted()) reason = "the transfer was cancelled before its end was answered";
  if (!end.lost.empty()) reason = end.lost + " before its end was answered";
  for (const std::string& line : report.End(reason, "not offered before the transfer ended"))
    WriteAll(2, line);
  return end.status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    std::cout << kHelp;
    return 0;
  }
  Tail tail(std::move(words));
  tail.Parse();

  std::vector<std::string> files;
  for (const std::string& list : tail.Lists()) ReadList(list, files);
  if (files.empty()) Refuse(kExitNoFiles, "the list names no files; nothing sent");
  if (tail.LocalLogon()) return CopyBatch(files);

  const std::vector<std::string> options = ExtraOptions();
  std::string sender = FindSender();
  if (sender.empty()) Refuse(kExitUnavailable, "neither sz nor lsz found on PATH (install lrzsz)");
  std::vector<std::string> unsent;
  const std::vector<ListedFile> readable = Readable(files, unsent);
  if (readable.empty()) {
    Report("none of the listed files can be read; nothing sent");
    return kExitIncomplete;
  }

  // The sysop's options first, so binary mode and the progress reports this
  // reads stay on whatever is added; "--" keeps a listed name that starts
  // with "-" a file name.
  std::vector<std::string> command{sender};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), {"-b", "-vv", "--"});
  for (const ListedFile& file : readable) command.push_back(file.path);
  std::vector<char*> arguments;
  for (std::string& word : command) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  BatchReport report(readable);
  const int status = SendBatch(arguments, report);
  if (status < 0) Refuse(kExitCannotRun, "cannot run " + sender + ": " + std::strerror(errno));
  if (unsent.empty() && report.AllSent()) return 0;
  // sz ends with 0 also when the receiver skipped files it already has (rz
  // -p) and sent nothing.
  if (status != 0) return status;
  for (const std::string& file : report.Unsent()) unsent.push_back(file);
  std::string named;
  for (const std::string& file : unsent) named += (named.empty() ? "" : ", ") + file;
  Report("sz ended well, but not every file was sent whole (missing, skipped by the receiver, "
         "or cut short): " + named + "; not every file was sent");
  return kExitIncomplete;
}
