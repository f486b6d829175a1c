// verdax-sz: a DSZ-style front end for lrzsz's sz. The door hands its
// protocol program a DSZ command tail; this takes that tail, reads the list
// file it names and sends the files with sz on the same standard input and
// output (the caller link); sz's progress goes on standard error, shortened to
// one line at a time for the door's local screen. On a local logon (port 0)
// there is no caller link: the files are copied into a local download
// directory instead.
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
#include "local_copy.h"
#include "sz_progress.h"

namespace verdax_sz {

void Report(const std::string& message) { std::cerr << "verdax-sz: " << message << std::endl; }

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
    "(found on PATH as sz, else lsz), in binary mode, over standard input\n"
    "and output. sz's progress goes on standard error: its latest update at\n"
    "most ten times a second (\"Sending NAME: SENT of SIZE bytes, RATE cps\",\n"
    "ended by CR), and a line for each file begun and sent (ended by LF).\n"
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
    "Exit status: 0 only when every file was sent whole (or, on a local logon,\n"
    "copied); sz's own status when it failed. Otherwise, with a message:\n"
    "  64  a tail or VERDAX_SZ_OPTIONS it does not understand (nothing sent)\n"
    "  65  the lists name no files at all (an empty batch is not a transfer)\n"
    "  66  a list that cannot be read\n"
    "  69  neither sz nor lsz on PATH\n"
    "  74  a local logon's file could not be copied\n"
    "  75  sz ended well, but a file was skipped by the receiver (rz -p) or\n"
    "      not sent whole\n"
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

long long SizeOf(const std::string& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// sz ends with 0 also when the receiver skipped files it already has (rz -p)
// and sent nothing: only a batch of which sz reported every file sent to its
// last byte is a good transfer.
int CheckSentWhole(const std::vector<std::string>& files, const std::vector<long long>& sizes,
                   const std::vector<SentFile>& reported) {
  std::string missed;
  for (size_t i = 0; i < files.size(); ++i) {
    const bool whole = i < reported.size() && reported[i].finished && reported[i].sent == sizes[i];
    if (!whole) missed += (missed.empty() ? "" : ", ") + files[i];
  }
  if (missed.empty()) return 0;
  Report("sz ended well, but not every file was sent whole (skipped by the receiver, or cut "
         "short): " + missed + "; a bad transfer");
  return kExitIncomplete;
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
  std::vector<long long> sizes;
  for (const std::string& file : files) sizes.push_back(SizeOf(file));

  // The sysop's options first, so binary mode and the progress reports this
  // reads stay on whatever is added; "--" keeps a listed name that starts
  // with "-" a file name.
  std::vector<std::string> command{sender};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), {"-b", "-vv", "--"});
  command.insert(command.end(), files.begin(), files.end());
  std::vector<char*> arguments;
  for (std::string& word : command) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  SzProgress progress;
  const int status = RunSender(arguments, progress);
  if (status < 0) Refuse(kExitCannotRun, "cannot run " + sender + ": " + std::strerror(errno));
  if (status != 0) return status;
  return CheckSentWhole(files, sizes, progress.Files());
}
