// spy NODE: that node's local screen, live and read-only, in this terminal,
// drawn from the screen file the door keeps while a call lasts.
#include <cctype>
#include <filesystem>
#include <memory>

#include "platform/console_terminal.h"
#include "platform/directory_watch.h"
#include "platform/host_factories.h"
#include "platform/screen_share.h"
#include "platform/terminal_renderer.h"
#include "session/node_status.h"
#include "vxsetup.h"

namespace verdax::vxsetup {

namespace {

// Mirrors a node's screen by reading two files of the board directory: a status record that tells
// whether a door process is running, and the screen frame itself. NodeScreen joins the two into a
// frame or nothing. SpyCommand prints that once for --once, or hands over to Follow, which redraws
// on each wake of a directory watch until a key or a signal ends it. Nothing here writes to the
// board.
constexpr std::string_view kSpyHelp =
    "Usage: vxsetup spy NODE [--once] [--utf8 | --cp437]\n"
    "\n"
    "Shows node NODE's local screen as the door draws it, with its colours,\n"
    "and follows it until ^C (or q); nothing typed reaches the door. The door\n"
    "keeps the screen in verdax-node<NODE>.screen in the board directory while\n"
    "a call lasts; between calls spy waits for the next one.\n"
    "\n"
    "  --once   the screen as it is now, once, to standard output\n"
    "  --utf8   draw the PC characters as UTF-8 (the default where the locale\n"
    "           is UTF-8, or names none)\n"
    "  --cp437  send them as their PC bytes, for a terminal with a PC font\n"
    "           (a Linux console with a CP437 font, SyncTERM)\n";

// The node's screen now, or nothing while no door of that node runs.
std::optional<ScreenFrame> NodeScreen(const Tool& tool, const std::string& node) {
  // The status comes before the screen because a screen file alone proves nothing: if the recorded
  // process no longer runs, whatever it left behind is ignored.
  const auto status = ReadFileIfPresent(BoardPath(tool, NodeStatusFile(node)));
  if (!status) return std::nullopt;
  const auto record = DecodeNodeStatus(*status);
  if (!record || !ProcessRuns(record->process)) return std::nullopt;
  const auto bytes = ReadFileIfPresent(BoardPath(tool, NodeScreenFile(node)));
  if (!bytes) return std::nullopt;
  return DecodeScreenFrame(*bytes);
}

// Resets the colours, moves to row 27, column 1 and clears that line. Follow puts its hint there,
// and both modes leave the cursor there at the end, so the shell prompt does not land in the drawn
// screen.
constexpr std::string_view kBelowScreen = "\x1b[0m\x1b[27;1H\x1b[K";

int Follow(Tool& tool, const std::string& node, bool utf8) {
  std::unique_ptr<ConsoleTerminal> terminal = ConsoleTerminal::Open();
  if (!terminal) throw ToolError("spy needs a terminal (--once prints the screen once)");
  InstallSignalHandlers();
  DirectoryWatch watch(tool.boardDir);
  TerminalRenderer renderer(utf8);
  terminal->Write("\x1b[0m\x1b[2J");
  // What the terminal holds now. It keeps the waiting notice from being written again at each
  // wake, and tells when a full redraw is needed.
  enum class Shown { kNothing, kScreen, kWaiting } shown = Shown::kNothing;
  for (;;) {
    if (const auto frame = NodeScreen(tool, node)) {
      if (shown != Shown::kScreen) {
        // The terminal was just cleared or holds the waiting notice, so the renderer must forget
        // what it drew before and send the whole frame.
        renderer.Invalidate();
        // The hint line moves the cursor, so the last sequence puts it back where the frame has
        // it.
        terminal->Write(renderer.Render(*frame) + std::string(kBelowScreen) + "node " +
                        node + ", read-only: ^C to leave\x1b[" +
                        std::to_string(frame->cursorRow) + ";" +
                        std::to_string(frame->cursorColumn) + "H");
        shown = Shown::kScreen;
      } else if (const std::string bytes = renderer.Render(*frame);
                 !bytes.empty() && !terminal->Write(bytes)) {
        shown = Shown::kNothing;  // drawn whole again at the next look
      }
    } else if (shown != Shown::kWaiting) {
      terminal->Write("\x1b[0m\x1b[2J\x1b[Hnode " + node +
                      ": nobody is in the door now; waiting for the next call (^C to leave)");
      shown = Shown::kWaiting;
    }
    // A wake that is neither a signal nor input falls through to the top of the loop, where the
    // files are read again.
    const WatchWake wake = watch.Wait(terminal->Descriptor(), -1);
    if (wake == WatchWake::kSignal) break;
    if (wake == WatchWake::kInput) {
      const std::string keys = terminal->ReadAvailable(64);
      // An empty read after an input wake ends the loop too, as otherwise a closed input could
      // wake it again and again. \x03 is ^C arriving as a byte instead of a signal; other keys are
      // dropped.
      if (keys.empty() || keys.find_first_of("\x03qQ") != std::string::npos) break;
    }
  }
  terminal->Write(std::string(kBelowScreen));
  return 0;
}

}  // namespace

int SpyCommand(Tool& tool, Arguments args) {
  if (args.WantsHelp() || args.Empty()) {
    (args.WantsHelp() ? tool.out : tool.err) << kSpyHelp;
    return args.WantsHelp() ? 0 : 2;
  }
  // The flags are taken out of the list first, since ExpectEnd reports whatever is left after
  // NODE.
  const bool once = args.TakeFlag("--once");
  const bool cp437 = args.TakeFlag("--cp437");
  const bool utf8Flag = args.TakeFlag("--utf8");
  if (cp437 && utf8Flag) throw UsageError("--utf8 and --cp437 do not go together");
  const std::string node = args.TakeWord("NODE");
  args.ExpectEnd();
  // The node becomes part of file names in the board directory, so a slash or a dot is refused
  // here.
  for (const char c : node)
    if (std::isalnum(static_cast<unsigned char>(c)) == 0)
      throw UsageError("a node is letters and digits, not \"" + node + "\"");
  // A flag wins over the locale: --cp437 gives false even in a UTF-8 locale, and with neither flag
  // OutputIsUtf8 decides.
  const bool utf8 = utf8Flag || (!cp437 && OutputIsUtf8(*tool.environment));
  if (!once) return Follow(tool, node, utf8);
  const auto frame = NodeScreen(tool, node);
  if (!frame) throw ToolError("node " + node + ": nobody is in the door");
  TerminalRenderer renderer(utf8);
  // The drawing is made of escape sequences, which tool.out would turn into visible text, so it
  // goes to rawOut.
  tool.rawOut << renderer.Render(*frame) << kBelowScreen;
  return 0;
}

}  // namespace verdax::vxsetup
