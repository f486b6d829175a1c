// spy NODE: that node's local screen, live and read-only, in this terminal,
// drawn from the screen file the door keeps while a call lasts.
#include <cctype>
#include <filesystem>
#include <memory>

#include "platform/console/console_terminal.h"
#include "platform/host/directory_watch.h"
#include "platform/host_factories.h"
#include "platform/node_files.h"
#include "platform/console/screen_share.h"
#include "platform/console/terminal_renderer.h"
#include "call/node_status.h"
#include "vxsetup.h"

namespace verdax::vxsetup {

namespace {

constexpr std::string_view kSpyHelp =
    "Usage: vxsetup spy NODE [--once] [--utf8 | --cp437]\n"
    "\n"
    "Shows node NODE's local screen as the door draws it, with its colours,\n"
    "and follows it until ^C (or q); nothing typed reaches the door. The door\n"
    "keeps the screen in verdax-node<NODE>.screen in the board directory while\n"
    "a call lasts; between calls spy waits for the next one, and says when the\n"
    "door it shows has gone (ended, or killed).\n"
    "\n"
    "  --once   the screen as it is now, once, to standard output\n"
    "  --utf8   draw the PC characters as UTF-8 (the default where the locale\n"
    "           is UTF-8, or names none)\n"
    "  --cp437  send them as their PC bytes, for a terminal with a PC font\n"
    "           (a Linux console with a CP437 font, SyncTERM)\n";

// Where the node's files are: the board directory, or this user's runtime
// one where the door could not lock the node in the board's.
std::string NodeFilesDirectory(const Tool& tool, const std::string& node) {
  const std::string runtime = RuntimeNodeFiles(tool);
  if (!runtime.empty() && PathExists(runtime + "/" + NodeStatusFile(node))) return runtime;
  return DirectoryOf(BoardPath(tool, NodeStatusFile(node)));
}

enum class NodeState { kNobody, kLive, kGone };

// The node's screen now, while a door of that node runs (holds its lock).
struct NodeLook {
  NodeState state = NodeState::kNobody;
  std::optional<ScreenFrame> frame;
  std::string screenPath;
};

NodeLook LookAtNode(const Tool& tool, const std::string& node) {
  NodeLook look;
  const std::string directory = NodeFilesDirectory(tool, node);
  bool present = false;
  if (!ReadNodeStatus(directory + "/" + NodeStatusFile(node), present)) return look;
  // A status whose lock is free is a door killed (or a machine gone down).
  look.state = NodeIsLive(tool, node) ? NodeState::kLive : NodeState::kGone;
  if (look.state != NodeState::kLive) return look;
  look.screenPath = directory + "/" + NodeScreenFile(node);
  look.frame = ReadSharedScreen(look.screenPath);
  return look;
}

constexpr std::string_view kBelowScreen = "\x1b[0m\x1b[27;1H\x1b[K";
// How often a followed screen is looked at: the door updates it in place,
// which wakes no watch, and a door killed outright tells nobody.
constexpr int kLookEveryMs = 200;
constexpr int kWaitLookMs = 1000;

int Follow(Tool& tool, const std::string& node, bool utf8) {
  std::unique_ptr<ConsoleTerminal> terminal = ConsoleTerminal::Open();
  if (!terminal) throw ToolError("spy needs a terminal (--once prints the screen once)");
  InstallSignalHandlers();
  DirectoryWatch watch(tool.boardDir);
  if (const std::string runtime = RuntimeNodeFiles(tool); !runtime.empty()) watch.Add(runtime);
  TerminalRenderer renderer(utf8);
  // Below the screen and its line, also when ^C ends spy by its signal.
  terminal->LeaveAtRow(27);
  terminal->Write("\x1b[0m\x1b[2J");
  enum class Shown { kNothing, kScreen, kWaiting } shown = Shown::kNothing;
  uint64_t drawnSequence = 0;
  for (;;) {
    const NodeLook look = LookAtNode(tool, node);
    if (look.frame) {
      const uint64_t sequence = SharedScreenSequence(look.screenPath);
      if (shown != Shown::kScreen) {
        renderer.Invalidate();
        terminal->Write(renderer.Render(*look.frame) + std::string(kBelowScreen) + "node " +
                        node + ", read-only: ^C to leave\x1b[" +
                        std::to_string(look.frame->cursorRow) + ";" +
                        std::to_string(look.frame->cursorColumn) + "H");
        shown = Shown::kScreen;
      } else if (sequence != drawnSequence) {
        if (const std::string bytes = renderer.Render(*look.frame);
            !bytes.empty() && !terminal->Write(bytes)) {
          shown = Shown::kNothing;  // drawn whole again at the next look
        }
      }
      drawnSequence = sequence;
    } else if (shown != Shown::kWaiting) {
      // After a screen: its door went, by a quit or killed; before one: none yet.
      const std::string what =
          look.state == NodeState::kGone ? ": its door is gone (killed, or its machine went down)"
          : shown == Shown::kScreen      ? ": the call has ended"
                                         : ": nobody is in the door now";
      terminal->Write("\x1b[0m\x1b[2J\x1b[Hnode " + node + what +
                      "; waiting for the next call (^C to leave)");
      shown = Shown::kWaiting;
    }
    const WatchWake wake =
        watch.Wait(terminal->Descriptor(), shown == Shown::kScreen ? kLookEveryMs : kWaitLookMs);
    if (wake == WatchWake::kSignal) break;
    if (wake == WatchWake::kInput) {
      const std::string keys = terminal->ReadAvailable(64);
      if (keys.empty() || keys.find_first_of("\x03qQ") != std::string::npos) break;
    }
  }
  return 0;  // the restore leaves the cursor on row 27, its line erased
}

}  // namespace

int SpyCommand(Tool& tool, Arguments args) {
  if (args.WantsHelp() || args.Empty()) {
    (args.WantsHelp() ? tool.out : tool.err) << kSpyHelp;
    return args.WantsHelp() ? 0 : 2;
  }
  const bool once = args.TakeFlag("--once");
  const bool cp437 = args.TakeFlag("--cp437");
  const bool utf8Flag = args.TakeFlag("--utf8");
  if (cp437 && utf8Flag) throw UsageError("--utf8 and --cp437 do not go together");
  const std::string node = args.TakeWord("NODE");
  args.ExpectEnd();
  for (const char c : node)
    if (std::isalnum(static_cast<unsigned char>(c)) == 0)
      throw UsageError("a node is letters and digits, not \"" + node + "\"");
  const bool utf8 = utf8Flag || (!cp437 && OutputIsUtf8(*tool.environment));
  if (!once) return Follow(tool, node, utf8);
  const auto frame = LookAtNode(tool, node).frame;
  if (!frame) throw ToolError("node " + node + ": nobody is in the door");
  TerminalRenderer renderer(utf8);
  tool.rawOut << renderer.Render(*frame) << kBelowScreen;
  return 0;
}

}  // namespace verdax::vxsetup
