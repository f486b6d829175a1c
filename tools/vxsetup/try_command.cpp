// try: a local logon on the board before any BBS starts the door. The door
// runs in a scratch copy of the board (its own data files copied, everything
// else linked) whose VERDAX.CFG points at a scratch drop directory, so the
// BBS's DOOR.SYS, the counts, forced.dat and the logs of the board stay as
// they are.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "vxsetup.h"

namespace verdax::vxsetup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTryHelp =
    "Usage: vxsetup try [--rip] [--level N] [--name NAME] [--minutes N] [--print]\n"
    "       vxsetup try --telnet PORT [--rip] [--level N] [--name NAME]\n"
    "                   [--minutes N]\n"
    "\n"
    "Runs the door on the board as a local logon in this terminal: you are the\n"
    "caller and the sysop. A DOOR.SYS for COM0: goes into a scratch drop\n"
    "directory, and the door runs in a scratch copy of the board: the catalogue,\n"
    "forced.dat and the screens are copied, the rest (your FILES) linked, so\n"
    "nothing of the board changes and the BBS's own DOOR.SYS is never touched.\n"
    "Downloads are copied into VERDAX_LOCAL_DOWNLOADS (default: downloads/ in\n"
    "the board directory). Leave the door with Q; F12 lifts the forced files.\n"
    "\n"
    "  --rip         the caller is a RIPscrip caller (DOOR.SYS line 20 RIP)\n"
    "  --level N     the caller's security level (default 20)\n"
    "  --name NAME   the caller's name (default TRY CALLER); the sysop's own\n"
    "                name is never asked for forced files\n"
    "  --minutes N   the caller's time for the call (default 60)\n"
    "  --print       make the scratch board and print the one command line that\n"
    "                runs the door there, instead of running it\n"
    "  --telnet PORT serve the door on 127.0.0.1:PORT for one call instead (DOOR.SYS\n"
    "                for COM1:): call it with telnet, SyncTERM or ztelnet from\n"
    "                another terminal; downloads go to the caller by ZMODEM\n";

constexpr int kDefaultLevel = 20;
constexpr int kDefaultMinutes = 60;
constexpr std::string_view kDefaultName = "TRY CALLER";

// The cast to unsigned char matters: std::tolower is undefined for a negative value, which a plain
// char above 0x7F becomes where char is signed.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The door's own files: a try works on copies of these.
bool IsDoorDataFile(const std::string& name) {
  // Names are compared in lower case, so FILEBASE.DAT and filebase.dat both match. rfind(prefix,
  // 0) == 0 is a starts-with test: whatever begins with mx0 counts. MakeTryBoard copies a match
  // only when it is a regular file and links it otherwise.
  const std::string lower = Lower(name);
  return lower == "filebase.dat" || lower == "forced.dat" || lower.rfind("mx0", 0) == 0 ||
         lower == "secsorry.ans" || lower == "secsorry.rip" || lower == "forced.ans" ||
         lower == "forced.rip";
}

// Left out of the copy: the configuration (written anew), node files (a try is
// one node), the drop files and the logs (the try's are its own).
bool IsLeftOut(const std::string& name) {
  const std::string lower = Lower(name);
  // The size test keeps the plain verdax.cfg (10 characters) out of this pattern, since it has its
  // own comparison below; verdax1.cfg (11) is the shortest kind of name that matches. It also
  // guarantees that substr(size - 4) stays in range.
  const bool nodeFile = lower.rfind("verdax", 0) == 0 && lower.size() > 10 &&
                        lower.substr(lower.size() - 4) == ".cfg";
  // verdax.log too: linked, the try's call would be appended to the board's.
  return lower == "verdax.cfg" || nodeFile || lower == "door.sys" || lower == "door32.sys" ||
         lower == "userinfo.dat" || lower == "userlog.txt" || lower == "verdax.log" ||
         lower.rfind("activity", 0) == 0;
}

// Splits on CR LF, a lone CR or a lone LF. Blank lines are kept, because MakeTryBoard addresses
// VERDAX.CFG lines by position: "a\r\n\r\nb" gives "a", "", "b". Dropping the empty one would
// shift each later setting.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') {
      // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty line.
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += bytes[i];
    }
  }
  // A last line without a line end still counts; a file that ends in a line end gets no extra
  // empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Who calls, and how.
struct TryCaller {
  // TryCommand refuses a blank name and one with a line break before this reaches DoorSysFor.
  std::string name;
  int level = kDefaultLevel;
  int minutes = kDefaultMinutes;
  bool rip = false;
  int telnetPort = 0;  // 0: a local logon in this terminal
};

// The sample DOOR.SYS's 52 lines for the caller given: a local logon on
// COM0:, a telnet caller on COM1:.
std::string DoorSysFor(const TryCaller& caller) {
  const std::string& name = caller.name;
  const bool rip = caller.rip;
  // The first word of the name: "TRY CALLER" gives "TRY". With no space, find returns npos and
  // substr takes the whole name.
  std::string first = name.substr(0, name.find(' '));
  // DOOR.SYS is read by line position, so the empty strings are lines too and must stay. The time
  // is written twice, in seconds and then in minutes: 60 minutes give "3600" and "60". The upper
  // limit of 1440 minutes gives 86400, well within int.
  const std::vector<std::string> lines = {
      caller.telnetPort != 0 ? "COM1:" : "COM0:", "0", "8", "1", "19200", "Y", "Y", "Y", "Y",
      name, "Springfield, USA", "555-123-4567", "555-123-4567", "",
      std::to_string(caller.level), "12", "12/01/26", std::to_string(caller.minutes * 60),
      std::to_string(caller.minutes),
      rip ? "RIP" : "GR", "24", "N", "", "1", "12/31/99", "12", "Z", "0", "0", "0", "9999",
      "01/01/70", "C:\\BBS\\", "C:\\BBS\\", "Sysop", first, "00:00", "Y", "Y", "Y", "7", "0",
      "12/01/26", "10:00", "09:00", "32767", "0", "0", "0", "None", "0", "0"};
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Inside single quotes a shell takes each character literally except the quote itself, so that one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// text becomes '', still one word.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The door installed beside this vxsetup, else the one along PATH.
std::string DoorProgram() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path beside = self.parent_path() / "verdax";
    if (access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  // The bare name has no slash, which is how RunDoorIn knows to search PATH for it.
  return "verdax";
}

// Made by MakeTryBoard, then either run by RunDoorIn or printed as a command line by TryCommand.
// It has no destructor that cleans up: TryCommand removes scratch after a run, and with --print
// leaves it for the user.
struct TryBoard {
  fs::path scratch;    // removed after the run
  fs::path boardCopy;  // the door's working directory
  std::string downloads;
  std::string path;  // PATH for the door
  std::string link;  // VERDAX_COM1 for a telnet call, else empty
};

TryBoard MakeTryBoard(const Tool& tool, const TryCaller& caller) {
  std::error_code error;
  // Absolute, because the links made below point at entries under this path; a relative target
  // would be resolved from the link's own directory inside the scratch board.
  const fs::path board = fs::absolute(tool.boardDir, error);
  const std::string configPath = BoardPath(tool, "VERDAX.CFG");
  // Read before the scratch directory exists, so a missing configuration leaves nothing to remove.
  const auto config = ReadFileIfPresent(configPath);
  if (!config) throw ToolError(configPath + ": no such file (vxsetup init makes a board)");

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/vxsetup-try-XXXXXX";
  // mkdtemp replaces the X's in place, so from here pattern holds the name of the directory it
  // created.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw ToolError("cannot make a scratch directory " + pattern + ": " + std::strerror(errno));
  }
  TryBoard made;
  made.scratch = pattern;
  made.boardCopy = made.scratch / "board";
  const fs::path drop = made.scratch / "drop";
  try {
    fs::create_directory(made.boardCopy);
    fs::create_directory(drop);
    for (const auto& entry : fs::directory_iterator(board)) {
      const std::string entryName = entry.path().filename().string();
      if (IsLeftOut(entryName)) continue;
      const fs::path target = made.boardCopy / entryName;
      // A copy takes the door's writes itself, where a link would pass them on to the board's
      // file. Directories are linked whole, not walked.
      if (entry.is_regular_file() && IsDoorDataFile(entryName)) {
        fs::copy_file(entry.path(), target);
      } else {
        fs::create_symlink(entry.path(), target);
      }
    }
    // Lines 2 and 10 to the scratch drop directory, line 3 single-node.
    std::vector<std::string> lines = SplitLines(*config);
    // Pads a short configuration with blank lines so that index 9 exists: 7 lines become 10.
    // Longer ones keep all their lines.
    if (lines.size() < 10) lines.resize(10);
    lines[1] = drop.string();
    lines[2] = "N";
    lines[9] = drop.string();
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    WriteFileAtomically((made.boardCopy / "VERDAX.CFG").string(), bytes);
    WriteFileAtomically((drop / "DOOR.SYS").string(), DoorSysFor(caller));
  } catch (const fs::filesystem_error& failure) {
    // The overload with an error code does not throw, so the ToolError below still reports the
    // first failure. Links are removed as links; the board files they point to stay.
    fs::remove_all(made.scratch, error);
    throw ToolError(std::string("cannot make the scratch board: ") + failure.what());
  }

  const char* downloads = std::getenv("VERDAX_LOCAL_DOWNLOADS");
  // An empty variable counts as unset. The default lies in the real board and not in the scratch
  // copy, so downloads outlive its removal.
  made.downloads = downloads != nullptr && *downloads != '\0'
                       ? std::string(downloads)
                       : (board / "downloads").lexically_normal().string();
  // The programs installed beside vxsetup are found after the sysop's own PATH.
  const char* path = std::getenv("PATH");
  made.path = path != nullptr ? path : "/usr/bin:/bin";
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) made.path += ":" + self.parent_path().string();
  if (caller.telnetPort != 0) {
    made.link = "telnet:listen:127.0.0.1:" + std::to_string(caller.telnetPort);
  }
  return made;
}

// Runs the door in a child process and waits for it. Returns its exit code, 128 plus the signal
// number if a signal ended it (SIGKILL, 9, gives 137), or -1 if waiting failed. The directory and
// environment are changed only in the child, so vxsetup keeps its own.
int RunDoorIn(const TryBoard& made, const std::string& door) {
  const pid_t child = fork();
  if (child < 0) throw ToolError(std::string("cannot start the door: ") + std::strerror(errno));
  if (child == 0) {
    if (chdir(made.boardCopy.c_str()) != 0) _exit(127);
    setenv("VERDAX_LOCAL_DOWNLOADS", made.downloads.c_str(), 1);
    setenv("PATH", made.path.c_str(), 1);
    if (!made.link.empty()) setenv("VERDAX_COM1", made.link.c_str(), 1);
    // A path with a slash is run as it is; a bare name is searched for by execlp along the PATH
    // set just above.
    if (door.find('/') != std::string::npos) {
      execl(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
    } else {
      execlp(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
    }
    // Reached only when exec failed. _exit skips the exit handlers and stdio buffers inherited
    // from the parent. TryCommand reports 127 as a door that could not be run.
    _exit(127);
  }
  // A closed terminal or a ^C reaches the door too, which ends its call on
  // them; this side outlives them to remove the scratch board afterwards.
  constexpr int kEnds[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before[std::size(kEnds)] = {};
  // Done after the fork on purpose: ignored signals stay ignored across exec, so setting this
  // earlier would make the door start out deaf to ^C and a hangup. The old actions are kept in
  // before and put back once the wait is over.
  for (std::size_t i = 0; i < std::size(kEnds); ++i) sigaction(kEnds[i], &ignore, &before[i]);
  int status = 0;
  int waited = 0;
  // A handled signal can interrupt waitpid without the child having ended, so EINTR just waits
  // again.
  while ((waited = static_cast<int>(waitpid(child, &status, 0))) < 0 && errno == EINTR) {
  }
  for (std::size_t i = 0; i < std::size(kEnds); ++i) sigaction(kEnds[i], &before[i], nullptr);
  if (waited < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// A whole number low..high for an option, else the default.
int NumberOption(const std::optional<std::string>& word, std::string_view option, int low,
                 int high, int otherwise) {
  if (!word) return otherwise;
  // At most five digits keeps std::stoi within int (99999 at most), and it is called only after
  // this test has passed. Signs, spaces and an empty word are refused; 00020 is accepted as 20.
  const bool digits = !word->empty() && word->size() <= 5 &&
                      word->find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoi(*word) < low || std::stoi(*word) > high) {
    throw UsageError(std::string(option) + " takes a whole number " + std::to_string(low) +
                     ".." + std::to_string(high) + ", not \"" + *word + "\"");
  }
  return std::stoi(*word);
}

// The door's listener would fail on a port another program holds, after the
// sysop was told to call it: say so first.
void CheckPortFree(int port) {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) throw ToolError(std::string("cannot open a socket: ") + std::strerror(errno));
  const int on = 1;
  // Lets the bind succeed while connections of an earlier call still linger in TIME_WAIT; a port
  // with an active listener is still refused.
  setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // Saved at once, since close may change errno before the message is built.
  const int failure = errno;
  close(probe);
  if (!bound) {
    throw ToolError("cannot take 127.0.0.1:" + std::to_string(port) + ": " +
                    std::strerror(failure) + " (another program holds it? ss -ltnp 'sport = :" +
                    std::to_string(port) + "' shows which)");
  }
}

void SayHowToCall(const Tool& tool, const TryCaller& caller) {
  const std::string port = std::to_string(caller.telnetPort);
  tool.out << "The door waits for one call on 127.0.0.1:" << port << " as " << caller.name
           << "\n(level " << caller.level << ", " << caller.minutes << " minutes, "
           << (caller.rip ? "RIPscrip" : "ANSI") << "). Call it from another terminal:\n"
           << "    telnet 127.0.0.1 " << port << "\n"
           << "    syncterm telnet://127.0.0.1:" << port << "   (RIPscrip, ZMODEM downloads)\n"
           << "    ztelnet 127.0.0.1 " << port
           << "             (downloads: ^@ (Ctrl-Space), then rz)\n"
           << "The door ends after that call; ^C here ends the wait.\n";
}

}  // namespace

// Options are checked first, then the terminal or the port, and only then is the scratch board
// made, so a refused command leaves nothing on disk. After that --print shows the command and
// stops, while a run tells the sysop what to expect, waits in RunDoorIn, and removes the scratch
// board.
int TryCommand(Tool& tool, Arguments args) {
  if (args.WantsHelp()) {
    tool.out << kTryHelp;
    return 0;
  }
  TryCaller caller;
  caller.rip = args.TakeFlag("--rip");
  const bool print = args.TakeFlag("--print");
  caller.level = NumberOption(args.TakeOption("--level"), "--level", 0, 32767, kDefaultLevel);
  caller.minutes = NumberOption(args.TakeOption("--minutes"), "--minutes", 1, 1440,
                                kDefaultMinutes);
  // The default 0 means no telnet; it cannot be typed, because the option's range starts at 1.
  caller.telnetPort = NumberOption(args.TakeOption("--telnet"), "--telnet", 1, 65535, 0);
  caller.name = args.TakeOption("--name").value_or(std::string(kDefaultName));
  args.ExpectEnd();
  const std::string& name = caller.name;
  // The first test catches an empty name as well as one of spaces only. A line break would add a
  // line to DOOR.SYS and shift all that follow.
  if (name.find_first_not_of(' ') == std::string::npos ||
      name.find_first_of("\r\n") != std::string::npos) {
    throw UsageError("--name needs a caller's name on one line");
  }
  const bool telnet = caller.telnetPort != 0;

  // A telnet caller brings a terminal of their own.
  if (!print && !telnet && isatty(STDIN_FILENO) == 0) {
    throw ToolError("try is a local logon and needs a terminal to run in (vxsetup try --print "
                    "gives the command line to run in one; try --telnet PORT serves a telnet "
                    "call)");
  }
  // Skipped with --print, where the door starts later, if at all.
  if (telnet && !print) CheckPortFree(caller.telnetPort);
  const TryBoard made = MakeTryBoard(tool, caller);
  const std::string door = DoorProgram();
  if (print) {
    tool.out << "cd " << ShellQuoted(made.boardCopy.string())
             << " && VERDAX_LOCAL_DOWNLOADS=" << ShellQuoted(made.downloads)
             << (telnet ? " VERDAX_COM1=" + ShellQuoted(made.link) : std::string())
             << " PATH=" << ShellQuoted(made.path) << " " << ShellQuoted(door) << "\n";
    // Goes to the error stream so that standard output holds just the command line and can be
    // captured by a script.
    tool.err << "vxsetup: the scratch board stays until you remove it: rm -rf "
             << ShellQuoted(made.scratch.string()) << "\n";
    return 0;
  }
  if (telnet) {
    SayHowToCall(tool, caller);
  } else {
    tool.out << "A local logon on " << tool.boardDir << " as " << name << " (level "
             << caller.level << (caller.rip ? ", RIPscrip" : ", ANSI")
             << "). Q leaves the door; F12 lifts the "
             << "forced files.\nDownloads are copied into " << made.downloads << ".\n";
  }
  // Puts the notice out before the door takes over the terminal, and leaves no buffered text for
  // the forked child to inherit.
  tool.out.flush();
  const int code = RunDoorIn(made, door);
  std::error_code error;
  // Before the check for 127, so the scratch board goes away even when the door never started.
  fs::remove_all(made.scratch, error);
  if (code == 127) throw ToolError("cannot run the door " + door + " (is it installed?)");
  tool.out << "\nThe try has ended (the door's exit code " << code
           << "); the board's own files are as they were.\n";
  // Any failure of the door, a signal or -1 included, becomes exit code 1; the exact code is in
  // the message above.
  return code == 0 ? 0 : 1;
}

}  // namespace verdax::vxsetup
