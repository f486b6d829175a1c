// verdax-sz: a DSZ-style front end for lrzsz's sz. The door hands its
// protocol program a DSZ command tail; this takes that tail, reads the list
// file it names and runs sz on the same standard input and output (the
// caller link); sz's progress goes on standard error, shortened to one line
// at a time for the door's local screen, and sz's exit status is the door's answer.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sz_progress.h"

namespace {

// sysexits-style codes, so a sysop can tell the refusals apart in a log.
constexpr int kExitUsage = 64;        // a tail we do not understand
constexpr int kExitNoFiles = 65;      // the list names no files
constexpr int kExitNoInput = 66;      // the list cannot be read
constexpr int kExitUnavailable = 69;  // no sz on PATH
constexpr int kExitCannotRun = 126;   // sz found but exec failed

constexpr const char* kHelp =
    "usage: verdax-sz [port N | portx ADDR,IRQ] [speed N] [OPTION...] sz @LIST...\n"
    "\n"
    "Takes the DSZ-style command tail the Verdax door passes its protocol\n"
    "program and sends the files named in LIST by ZMODEM with lrzsz's sz\n"
    "(found on PATH as sz, else lsz), in binary mode, over standard input\n"
    "and output. sz's progress goes on standard error, one line for each\n"
    "update (\"Sending NAME: SENT of SIZE bytes, RATE cps\", ended by CR),\n"
    "one for each file sent (ended by LF). The exit status is sz's own.\n"
    "\n"
    "  port N, portx ADDR,IRQ  the door's port; accepted and ignored, since\n"
    "                          the caller is already on standard input/output\n"
    "  speed N                 accepted and ignored\n"
    "  pB<N>, ha on|off|slow|both|cts\n"
    "                          DSZ options; accepted and ignored\n"
    "  @LIST                   a text file with one file path a line (CR LF or\n"
    "                          LF line ends; blank lines skipped)\n"
    "\n"
    "Refusals (a message on standard error, nothing sent):\n"
    "  64  a tail it does not understand\n"
    "  65  the lists name no files at all (an empty batch is not a transfer)\n"
    "  66  a list that cannot be read\n"
    "  69  neither sz nor lsz on PATH\n"
    "  126 sz found but could not be started\n";

[[noreturn]] void Refuse(int code, const std::string& message) {
  std::cerr << "verdax-sz: " << message << "\n";
  std::exit(code);
}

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
bool IsHex(const std::string& text) { return AllOf(text, isxdigit); }

// ADDR,IRQ as the door builds it: a hex base address, a decimal IRQ.
bool IsPortx(const std::string& text) {
  size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  return IsHex(text.substr(0, comma)) && IsDecimal(text.substr(comma + 1));
}

bool IsHandshake(const std::string& word) {
  return word == "on" || word == "off" || word == "slow" || word == "both" || word == "cts";
}

bool Blank(const std::string& line) {
  return std::all_of(line.begin(), line.end(),
                     [](unsigned char c) { return c == ' ' || c == '\t'; });
}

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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    std::cout << kHelp;
    return 0;
  }

  // The option words up to "sz", in any order, as DSZ takes them.
  size_t i = 0;
  for (; i < words.size(); ++i) {
    std::string word = Lower(words[i]);
    bool hasValue = i + 1 < words.size();
    std::string value = hasValue ? Lower(words[i + 1]) : std::string();
    if (word == "sz") break;
    if (word == "port" && IsDecimal(value)) {
      ++i;
    } else if (word == "portx" && IsPortx(value)) {
      ++i;
    } else if (word == "speed" && IsDecimal(value)) {
      ++i;
    } else if (word == "ha" && IsHandshake(value)) {
      ++i;
    } else if (word.size() > 2 && word.compare(0, 2, "pb") == 0 && IsDecimal(word.substr(2))) {
      // buffer size: sz manages its own
    } else {
      Refuse(kExitUsage, "cannot understand \"" + words[i] +
                             (hasValue && word != "sz" ? " " + words[i + 1] : std::string()) +
                             "\" (try --help)");
    }
  }
  if (i == words.size()) Refuse(kExitUsage, "no \"sz\" command in the tail (try --help)");
  if (i + 1 == words.size()) Refuse(kExitUsage, "\"sz\" names no @LIST (try --help)");

  std::vector<std::string> files;
  for (++i; i < words.size(); ++i) {
    const std::string& argument = words[i];
    if (argument.size() < 2 || argument[0] != '@')
      Refuse(kExitUsage, "expected @LIST after \"sz\", not \"" + argument + "\"");
    ReadList(argument.substr(1), files);
  }
  if (files.empty()) Refuse(kExitNoFiles, "the list names no files; nothing sent");

  std::string sender = FindSender();
  if (sender.empty()) Refuse(kExitUnavailable, "neither sz nor lsz found on PATH (install lrzsz)");

  // Binary mode, progress on standard error; "--" so a listed name that
  // starts with "-" stays a file name.
  std::vector<char*> arguments;
  std::string binary = "-b";
  std::string verbose = "-vv";
  std::string endOfOptions = "--";
  arguments.push_back(sender.data());
  arguments.push_back(binary.data());
  arguments.push_back(verbose.data());
  arguments.push_back(endOfOptions.data());
  for (std::string& file : files) arguments.push_back(file.data());
  arguments.push_back(nullptr);
  const int status = verdax_sz::RunSender(arguments);
  if (status < 0) Refuse(kExitCannotRun, "cannot run " + sender + ": " + std::strerror(errno));
  return status;
}
