// who [--watch]: every node in the door now, from the doors' status files;
// a file left by a door that no longer runs is shown as gone and removed.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>

#include "platform/console_terminal.h"
#include "platform/directory_watch.h"
#include "platform/host_factories.h"
#include "platform/local_time.h"
#include "session/call_log.h"
#include "session/node_status.h"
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
    "(verdax-node<N>.status); one left by a door that no longer runs is shown\n"
    "as gone and removed, with its screen file.\n"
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

std::string LeftText(int64_t endsAt, int64_t nowSeconds) {
  if (endsAt <= 0) return "-";
  const int64_t minutes = std::max<int64_t>(0, (endsAt - nowSeconds) / 60);
  return std::to_string(minutes) + " min";
}

struct WhoView {
  std::string text;
  bool anyTimed = false;  // a line shows minutes left: redraw when they change
};

}  // namespace

std::vector<WhoNode> ReadNodes(const Tool& tool) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, fs::path>> files;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(tool.boardDir, error)) {
    const std::string name = item.path().filename().string();
    if (!name.starts_with(kStatusPrefix) || !name.ends_with(kStatusSuffix)) continue;
    const std::string node =
        name.substr(kStatusPrefix.size(), name.size() - kStatusPrefix.size() - kStatusSuffix.size());
    if (!node.empty()) files.emplace_back(node, item.path());
  }
  if (error) throw ToolError("cannot read the board directory " + tool.boardDir + ": " + error.message());
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return NodeOrder(a.first, b.first); });

  std::vector<WhoNode> nodes;
  for (const auto& [node, path] : files) {
    const auto bytes = ReadFileIfPresent(path.string());
    if (!bytes) continue;  // ended meanwhile
    WhoNode& shown =
        nodes.emplace_back(WhoNode{node, path.string(), DecodeNodeStatus(*bytes), false});
    if (shown.record && !ProcessRuns(shown.record->process)) {
      // The door ended without its tidy-up (killed, or the machine went down).
      fs::remove(path, error);
      fs::remove(fs::path(tool.boardDir) / NodeScreenFile(node), error);
      shown.gone = true;
    }
  }
  return nodes;
}

namespace {

WhoView Who(const Tool& tool) {
  const int64_t nowSeconds = static_cast<int64_t>(std::time(nullptr));
  const LocalTime now = LocalTimeOf(nowSeconds);
  WhoView view;
  std::ostringstream out;
  out << Pad("NODE", 6) << Pad("CALLER", 26) << Pad("LEVEL", 7) << Pad("SINCE", 10)
      << Pad("LEFT", 8) << "DOING\n";
  int shown = 0;
  for (const WhoNode& each : ReadNodes(tool)) {
    const std::string& node = each.node;
    const auto& record = each.record;
    if (!record) {
      out << Pad(node, 6) << std::filesystem::path(each.path).filename().string()
          << " is not a status file; left as it is\n";
      ++shown;
      continue;
    }
    out << Pad(node, 6) << Pad(record->caller.substr(0, 25), 26)
        << Pad(std::to_string(record->level), 7) << Pad(SinceText(record->since, now), 10);
    if (each.gone) {
      out << Pad("", 8) << "gone (its door, process " << record->process.pid
          << ", no longer runs; status removed)\n";
    } else {
      out << Pad(LeftText(record->endsAt, nowSeconds), 8) << record->doing << "\n";
      view.anyTimed = view.anyTimed || record->endsAt > 0;
    }
    ++shown;
  }
  view.text = shown == 0 ? "nobody is in the door\n" : out.str();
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
  terminal->Write("\x1b[?25l\x1b[2J");
  std::string shown;
  for (;;) {
    const WhoView view = Who(tool);
    const std::string frame =
        Frame(view.text + "\n(^C to leave)\n", OutputIsUtf8(*tool.environment));
    if (frame != shown && terminal->Write(frame)) shown = frame;
    // Minutes left change once a minute: wake for that only while one is shown.
    const int timeout = view.anyTimed ? static_cast<int>(60 - std::time(nullptr) % 60) * 1000 : -1;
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
