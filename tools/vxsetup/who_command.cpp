// who [--watch|--json]: every node in the door now, from the doors' status files;
// a file left by a door whose lock is free is shown as gone and removed.
#include <algorithm>
#include <chrono>
#include <thread>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>

#include "platform/console/console_terminal.h"
#include "platform/host/directory_watch.h"
#include "platform/host_factories.h"
#include "platform/local_time.h"
#include "platform/monotonic_clock.h"
#include "platform/node_files.h"
#include "platform/process_identity.h"
#include "call/call_log.h"
#include "call/node_status.h"
#include "vxsetup.h"

namespace verdax::vxsetup {

namespace {

constexpr std::string_view kWhoHelp =
    "Usage: vxsetup who [--watch|--json]\n"
    "\n"
    "Every node in the door now, one line each: the node, the caller, the\n"
    "caller's level, since when, the minutes left of the call and what the\n"
    "caller does (opening, page N, notice, help, transfer: file K of N, bytes,\n"
    "rate). The doors keep a status file per node in the board directory\n"
    "(verdax-node<N>.status), or in their user's runtime directory where the\n"
    "board's cannot be written; a node is in the door while its lock\n"
    "(verdax-node<N>.lock) is held. A status file whose lock is free (its door\n"
    "was killed, or its machine went down) is shown as gone and removed, with\n"
    "its screen file.\n"
    "\n"
    "--watch redraws the list in place whenever a door's state changes, until\n"
    "^C (or q).\n"
    "--json prints the same nodes as a JSON array, for a board's web page: each\n"
    "an object with node, state (\"on-line\", \"gone\" or \"unknown\" for a file\n"
    "of another form), caller, level, since, minutesLeft (null when unknown)\n"
    "and doing.\n";

constexpr std::string_view kStatusPrefix = "verdax-node";
constexpr std::string_view kStatusSuffix = ".status";

// "12" after "9": shorter names (numbers) first.
bool NodeOrder(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// At least one blank after the text, whatever its length.
std::string Pad(std::string text, std::size_t width) {
  text.resize(std::max(width, text.size() + 1), ' ');
  return text;
}

std::string SinceText(const std::string& since, const LocalTime& now) {
  // The time alone for a call that began today.
  const std::string today = IsoTime(now).substr(0, 10);
  if (since.size() == 19 && since.compare(0, 10, today) == 0) return since.substr(11);
  return since;
}

// The door's deadline against this machine's wall clock: only for a status
// from another boot or machine, whose monotonic clock means nothing here.
int64_t WallMinutesLeft(int64_t endsAt, int64_t nowSeconds) {
  if (endsAt <= 0) return -1;
  return (std::max<int64_t>(0, endsAt - nowSeconds) + 59) / 60;
}

// The node files of a directory: (node, status file path).
void StatusFilesIn(const std::string& directory,
                   std::vector<std::pair<std::string, std::string>>& files,
                   std::error_code& error) {
  namespace fs = std::filesystem;
  for (const auto& item : fs::directory_iterator(directory, error)) {
    const std::string name = item.path().filename().string();
    if (!name.starts_with(kStatusPrefix) || !name.ends_with(kStatusSuffix)) continue;
    const std::string node =
        name.substr(kStatusPrefix.size(), name.size() - kStatusPrefix.size() - kStatusSuffix.size());
    if (!node.empty()) files.emplace_back(node, item.path().string());
  }
}

struct WhoView {
  std::string text;
  int wakeInMs = -1;  // when a shown minutes-left next changes; -1 none shown
};

WhoView Who(const Tool& tool) {
  const int64_t nowSeconds = static_cast<int64_t>(std::time(nullptr));
  const LocalTime now = LocalTimeOf(nowSeconds);
  WhoView view;
  std::ostringstream out;
  out << Pad("NODE", 6) << Pad("CALLER", 26) << Pad("LEVEL", 7) << Pad("SINCE", 10)
      << Pad("LEFT", 8) << "DOING\n";
  const std::vector<NodeReading> nodes = ReadNodes(tool, true);
  for (const NodeReading& node : nodes) {
    const std::string file = std::filesystem::path(node.statusPath).filename().string();
    if (!node.record) {
      out << Pad(node.node, 6) << file << " is not a status file; left as it is\n";
      continue;
    }
    const NodeStatusRecord& record = *node.record;
    out << Pad(node.node, 6) << Pad(record.caller.substr(0, 25), 26)
        << Pad(std::to_string(record.level), 7) << Pad(SinceText(record.since, now), 10);
    if (node.gone) {
      // The door ended without its tidy-up (killed, or the machine went down).
      out << Pad("", 8) << "gone (its door, process " << record.process.pid
          << ", no longer runs; status removed)\n";
      continue;
    }
    out << Pad(node.minutesLeft < 0 ? "-" : std::to_string(node.minutesLeft) + " min", 8)
        << record.doing << "\n";
    if (node.minutesLeft > 0 && node.nextMinuteInMs > 0 &&
        (view.wakeInMs < 0 || node.nextMinuteInMs < view.wakeInMs)) {
      view.wakeInMs = static_cast<int>(node.nextMinuteInMs);
    }
  }
  view.text = nodes.empty() ? "nobody is in the door\n" : out.str();
  return view;
}

// In place: each line ended by erase-to-end, the rest of the screen erased.
std::string Frame(const std::string& text, bool utf8Output) {
  std::string frame = "\x1b[H";
  std::istringstream lines(VisibleText(text, utf8Output));
  for (std::string line; std::getline(lines, line);) frame += line + "\x1b[K\r\n";
  frame += "\x1b[J";
  return frame;
}

int Watch(Tool& tool) {
  std::unique_ptr<ConsoleTerminal> terminal = ConsoleTerminal::Open();
  if (!terminal) throw ToolError("who --watch needs a terminal");
  InstallSignalHandlers();
  DirectoryWatch watch(tool.boardDir);
  if (const std::string runtime = RuntimeNodeFiles(tool); !runtime.empty()) watch.Add(runtime);
  terminal->Write("\x1b[?25l\x1b[2J");
  std::string shown;
  for (;;) {
    const WhoView view = Who(tool);
    const std::string frame =
        Frame(view.text + "\n(^C to leave)\n", OutputIsUtf8(*tool.environment));
    if (frame != shown && terminal->Write(frame)) shown = frame;
    // Minutes left change once a minute: wake for that only while one is shown.
    const int timeout = view.wakeInMs < 0 ? -1 : view.wakeInMs + 5;
    const WatchWake wake = watch.Wait(terminal->Descriptor(), timeout);
    if (wake == WatchWake::kSignal) break;
    if (wake == WatchWake::kInput) {
      const std::string keys = terminal->ReadAvailable(64);
      // Nothing to read after a wake: the terminal has hung up.
      if (keys.empty() || keys.find_first_of("\x03qQ") != std::string::npos) break;
    }
  }
  terminal->Write("\x1b[?25h\r\n");
  return 0;
}

}  // namespace

std::optional<NodeStatusRecord> ReadNodeStatus(const std::string& path, bool& present) {
  for (int tries = 0;; ++tries) {
    const auto bytes = ReadNodeFile(path);
    present = bytes.has_value();
    if (!bytes) return std::nullopt;
    auto record = DecodeNodeStatus(*bytes);
    // Read while its door rewrote it: the next read has it whole.
    if (record || tries == 3) return record;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string RuntimeNodeFiles(const Tool& tool) {
  return RuntimeNodeDirectory(tool.environment ? tool.environment->Get("XDG_RUNTIME_DIR")
                                               : std::nullopt,
                              tool.boardDir, false);
}

bool NodeIsLive(const Tool& tool, const std::string& node) {
  const std::string lock = "verdax-node" + node + ".lock";
  if (ProbeNodeLock(BoardPath(tool, lock)).held) return true;
  // Its twin in this user's runtime directory: held alone where the board's
  // cannot be made, and still held when the board's was removed meanwhile.
  const std::string runtime = RuntimeNodeFiles(tool);
  return !runtime.empty() && ProbeNodeLock(runtime + "/" + lock).held;
}

std::vector<NodeReading> ReadNodes(const Tool& tool, bool clearGone) {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code error;
  StatusFilesIn(tool.boardDir, files, error);
  if (error) throw ToolError("cannot read the board directory " + tool.boardDir + ": " + error.message());
  if (const std::string runtime = RuntimeNodeFiles(tool); !runtime.empty()) {
    StatusFilesIn(runtime, files, error);  // one that goes meanwhile holds nobody
  }
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return NodeOrder(a.first, b.first); });
  const int64_t nowSeconds = static_cast<int64_t>(std::time(nullptr));
  const int64_t nowMs = MonotonicNowMs();
  std::vector<NodeReading> nodes;
  for (const auto& [node, path] : files) {
    bool present = false;
    NodeReading reading;
    // Which files they are before the lock is asked: a door of the node
    // that starts meanwhile makes new ones, and those stay.
    const std::string screenPath = DirectoryOf(path) + "/" + NodeScreenFile(node);
    const FileIdentity status = IdentityOf(path), screen = IdentityOf(screenPath);
    reading.record = ReadNodeStatus(path, present);
    if (!present) continue;  // ended between the two looks
    reading.node = node;
    reading.statusPath = path;
    if (reading.record) {
      const NodeStatusRecord& record = *reading.record;
      // Judged by its lock, never by a process number: the door may run in
      // another pid namespace or on another machine sharing the board.
      reading.gone = !NodeIsLive(tool, node);
      if (reading.gone && clearGone) {
        // The lock was free: these files are its door's, unless a new door
        // of the node has just made its own.
        RemoveIfStill(path, status);
        RemoveIfStill(screenPath, screen);
      }
      reading.minutesLeft = MinutesLeftAt(record, HostBootId(), nowMs);
      if (reading.minutesLeft >= 0) {
        const int64_t left = record.leftMs - std::max<int64_t>(0, nowMs - record.clockMs);
        reading.nextMinuteInMs = left > 0 ? (left - 1) % 60'000 + 1 : 0;
      } else {
        reading.minutesLeft = WallMinutesLeft(record.endsAt, nowSeconds);
        if (reading.minutesLeft > 0) reading.nextMinuteInMs = (60 - nowSeconds % 60) * 1000;
      }
    }
    nodes.push_back(std::move(reading));
  }
  return nodes;
}

int WhoCommand(Tool& tool, Arguments args) {
  if (args.WantsHelp()) {
    tool.out << kWhoHelp;
    return 0;
  }
  const bool watch = args.TakeFlag("--watch");
  const bool json = args.TakeFlag("--json");
  args.ExpectEnd();
  if (watch && json) throw UsageError("--watch and --json do not go together");
  if (json) return WhoJson(tool);
  if (watch) return Watch(tool);
  tool.out << Who(tool).text;
  return 0;
}

}  // namespace verdax::vxsetup
