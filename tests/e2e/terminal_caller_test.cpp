// Callers as they call today: Debian telnet in tmux (a real terminal
// emulator, 80x25, UTF-8) to the door's telnet listener.
#include <poll.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include <filesystem>
#include <string>

#include "e2e_support.h"
#include "tmux_terminal.h"

namespace verdax::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kGuardMs = 30000;

class TelnetInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("/usr/bin/tmux")) << "tmux is not installed";
    ASSERT_TRUE(fs::exists("/usr/bin/telnet")) << "telnet is not installed";
    std::string problem;
    ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
    port = FreeTcpPort();
    ASSERT_GT(port, 0);
  }
  // The door on its telnet listener, and telnet in tmux once it listens.
  void Call(const std::string& charset) {
    DoorOptions options;
    options.caller = CallerSide::kNone;
    options.environment["VERDAX_COM1"] = "telnet:listen:127.0.0.1:" + std::to_string(port);
    options.environment["PATH"] = std::string(VERDAX_BINARY_DIR) + ":/usr/bin:/bin";
    if (!charset.empty()) options.environment["VERDAX_CHARSET"] = charset;
    door = std::make_unique<DoorProcess>(board, options);
    ASSERT_TRUE(WaitForListener(port, kGuardMs)) << door->StandardError();
    terminal = std::make_unique<TmuxTerminal>(
        board.path(), std::vector<std::string>{"telnet", "127.0.0.1", std::to_string(port)});
    ASSERT_TRUE(terminal->Started());
  }
  // Types keys once the door waits for them and the caller sees the screen.
  void AtPrompt(const std::string& shown) {
    ASSERT_TRUE(door->WaitForScreen(shown, kGuardMs)) << door->ScreenDump();
    ASSERT_TRUE(terminal->WaitFor(shown, kGuardMs)) << terminal->Capture();
  }

  Board board;
  int port = 0;
  std::unique_ptr<DoorProcess> door;
  std::unique_ptr<TmuxTerminal> terminal;
};

// Rows 2..24 of the pane are the local screen's (row 1 there is the sysop's
// status line): the caller sees every screen where the door drew it. Text
// that follows a clear unpositioned starts on the caller's row 1 and below
// the status line locally: shifted by one row.
::testing::AssertionResult PaneShowsTheLocalScreen(const TmuxTerminal& terminal,
                                                   const DoorProcess& door, int shift = 0) {
  auto rows = [](const std::string& text, int from) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      line.erase(line.find_last_not_of(' ') + 1);
      lines.push_back(line);
    }
    lines.resize(25);
    return std::vector<std::string>(lines.begin() + from, lines.begin() + from + 23);
  };
  std::string pane, local;
  for (int i = 0; i < kGuardMs / 50; ++i) {
    pane = terminal.Capture();
    local = door.ScreenDump();
    if (rows(pane, 1 - shift) == rows(local, 1)) return ::testing::AssertionSuccess();
    poll(nullptr, 0, 50);
  }
  return ::testing::AssertionFailure() << "pane:\n" << pane << "local:\n" << local;
}

TEST_F(TelnetInTmux, Utf8CallerSeesEveryScreenAsTheDoorDrewIt) {
  Call("");
  AtPrompt(kPrompt);
  for (const char* glyph : {"╒", "═", "╤", "╕", "│", "╞", "╡", "╘", "╛"})
    EXPECT_NE(terminal->Capture().find(glyph), std::string::npos) << glyph;
  EXPECT_TRUE(PaneShowsTheLocalScreen(*terminal, *door));

  const struct {
    const char* keys;
    const char* shown;  // on the local screen once the door waits again
    int shift;
  } steps[] = {
      {"2", "<*>  [ 2]", 0},                      // a mark and the last-selected box
      {"N", "[14]", 0},                           // page 2
      {"H", "Marking files", 0},                  // the help screen
      {"", kPrompt, 0},                           // back to the selection screen
      {"P", "<*>  [ 2]", 0},                      // page 1 again, the mark kept
      {"D", "Hit Return to Begin Transfer.", 1},  // the list, at the top of the screen
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.keys);
    terminal->Type(step.keys);
    terminal->Keys({"Enter"});
    AtPrompt(step.shown);
    EXPECT_TRUE(PaneShowsTheLocalScreen(*terminal, *door, step.shift));
  }
}

TEST_F(TelnetInTmux, Cp437SettingSendsTheDoorsBytes) {
  Call("cp437");
  AtPrompt("Mark the files");
  ASSERT_TRUE(door->WaitForScreen(kPrompt, kGuardMs));
  for (int i = 0; i < 100 && terminal->Raw().find(kPrompt) == std::string::npos; ++i)
    poll(nullptr, 0, 50);
  const std::string raw = terminal->Raw();
  EXPECT_NE(raw.find("\xd5\xcd\xcd\xcd"), std::string::npos);  // the frame's top left
  EXPECT_EQ(raw.find("╒"), std::string::npos);
  EXPECT_EQ(raw.find("\x1b[6n"), std::string::npos);  // no probe with the setting
}

// Debian telnet sends DEL for Backspace: after a digit it takes the digit
// back instead of ending the answer with it.
TEST_F(TelnetInTmux, BackspaceTakesTheDigitBack) {
  Call("");
  AtPrompt(kPrompt);
  auto promptRow = [&] {
    std::istringstream in(door->ScreenDump());
    std::string line;
    for (int row = 1; row <= 19 && std::getline(in, line); ++row) {
    }
    return line;
  };
  terminal->Type("3");
  const std::string typed = std::string(kPrompt) + " 3";
  ASSERT_TRUE(door->WaitForScreen(typed, kGuardMs)) << door->ScreenDump();
  terminal->Keys({"BSpace"});
  for (int i = 0; i < kGuardMs / 50 && promptRow().find(typed) != std::string::npos; ++i)
    poll(nullptr, 0, 50);
  ASSERT_EQ(promptRow().find(typed), std::string::npos) << door->ScreenDump();
  ASSERT_TRUE(door->WaitForScreen(kPrompt, kGuardMs));
  terminal->Type("2");
  terminal->Keys({"Enter"});
  AtPrompt("<*>  [ 2]");
  EXPECT_NE(door->ScreenDump().find("< >  [ 3]"), std::string::npos) << door->ScreenDump();
  EXPECT_TRUE(PaneShowsTheLocalScreen(*terminal, *door));
}

// The pane's text by character column: the frame's glyphs are UTF-8 here.
std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> cells;
  for (const char c : line) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !cells.empty())
      cells.back() += c;
    else
      cells.emplace_back(1, c);
  }
  return cells;
}

// The forced-files notice and the help screen leave the cursor after their
// prompt inside their frame: the caller's answer echoes there, and the
// frame's edge stays.
TEST_F(TelnetInTmux, TheAnswerToANoticeEchoesInsideItsFrame) {
  Call("");
  AtPrompt(kPrompt);
  auto paneRow = [&](int wanted) {
    std::istringstream in(terminal->Capture());
    std::string line;
    for (int r = 1; r <= wanted && std::getline(in, line); ++r) {
    }
    return Columns(line);
  };
  for (const auto& [key, noticePrompt] :
       {std::pair<std::string, std::string>{"Q", "Press Enter to go on."},
        {"H", "Press Enter to go back to the file list."}}) {
    SCOPED_TRACE(key);
    terminal->Type(key);
    terminal->Keys({"Enter"});
    AtPrompt(noticePrompt);
    const auto [row, column] = terminal->Cursor();
    std::vector<std::string> cells = paneRow(row);
    std::string text;
    for (const std::string& cell : cells) text += cell.size() == 1 ? cell : "#";
    const size_t prompt = text.find(noticePrompt);
    ASSERT_NE(prompt, std::string::npos) << text;
    EXPECT_EQ(column, static_cast<int>(prompt + noticePrompt.size()) + 2) << text;  // one blank after
    const size_t rightEdge = text.find('#', prompt);
    ASSERT_NE(rightEdge, std::string::npos) << text;
    EXPECT_EQ(cells[rightEdge], "║");

    terminal->Type("x");
    ASSERT_TRUE(terminal->WaitFor(noticePrompt + " x", kGuardMs)) << terminal->Capture();
    cells = paneRow(row);
    EXPECT_EQ(cells[static_cast<size_t>(column - 1)], "x");
    EXPECT_EQ(cells[rightEdge], "║");
    terminal->Keys({"Enter"});
    AtPrompt(kPrompt);
  }
}

// Keys typed in one go, as fast as tmux sends them through telnet: each
// answers the prompt that follows (page 2, page 1, entry 3 marked), and the
// CR of D's answer does not start the transfer at the list.
TEST_F(TelnetInTmux, KeysTypedInOneGoAnswerThePromptsInOrder) {
  Call("");
  AtPrompt(kPrompt);
  terminal->Keys({"N", "Enter", "P", "Enter", "3", "Enter"});
  AtPrompt("<*>  [ 3]");
  EXPECT_TRUE(terminal->WaitFor("<*>  [ 3] Starter pack", kGuardMs)) << terminal->Capture();
  EXPECT_TRUE(PaneShowsTheLocalScreen(*terminal, *door));

  terminal->Keys({"D", "Enter", "Enter"});
  AtPrompt("Hit Return to Begin Transfer.");
  poll(nullptr, 0, 500);
  EXPECT_TRUE(door->WaitForScreen("Hit Return to Begin Transfer.", kGuardMs)) << door->ScreenDump();
  EXPECT_NE(terminal->Capture().find("Hit Return to Begin Transfer."), std::string::npos)
      << terminal->Capture();
  EXPECT_EQ(terminal->Raw().find("**\x18" "B00"), std::string::npos);
}

// Enter pressed as soon as the help screen shows, while the door is still
// drawing its lines, takes the caller back to the file list.
TEST_F(TelnetInTmux, EnterTypedWhileTheHelpScreenIsDrawnIsTaken) {
  Call("");
  AtPrompt(kPrompt);
  terminal->Type("H");
  terminal->Keys({"Enter"});
  ASSERT_TRUE(terminal->WaitFor("Marking files", kGuardMs)) << terminal->Capture();
  terminal->Keys({"Enter"});
  // The help screen cleared the list: the prompt is back only by that Enter.
  ASSERT_TRUE(terminal->WaitFor(kPrompt, kGuardMs)) << terminal->Capture();
  AtPrompt(kPrompt);
  EXPECT_TRUE(PaneShowsTheLocalScreen(*terminal, *door));
}

}  // namespace
}  // namespace verdax::e2e
