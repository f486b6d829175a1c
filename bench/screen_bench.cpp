// What the door's screens cost: bytes and CPU time of a full selection-screen
// redraw (ANSI and RIP) and of a 24-line display file, on the in-memory host
// with its virtual clock (pauses take no time). The counters give the bytes
// sent to the caller and how long they take to send at 2400 bps.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "selection/ansi_screen.h"
#include "call/door_session.h"
#include "terminal/display_file.h"
#include "terminal/output.h"
#include "test_support.h"

namespace verdax {
namespace {

using testing::FakeHost;

constexpr double kBitsPerByte = 10;  // 8N1: start, eight data bits, stop
constexpr double kBps = 2400;

struct Board {
  Board() {
    BuildColourSet(session.terminal.colours);
    int16_t irq = 0;
    fake.link.OpenPort(1, irq, 8, 0, 38400, 3, 0);
    session.config.bbsName = "Night Owl BBS";
    session.caller.fullName = "JOHN SMITH";
    session.caller.securityLevelText = "20";
    session.caller.lastOnDate = "12/01/26";
    // A full page: every description at its 50 bytes, one entry marked, one forced.
    for (int n = 1; n <= 13; ++n) {
      std::string text = "File number " + std::to_string(n) + " - a fine file for a rainy day";
      text.resize(50, '.');
      session.catalogue[static_cast<size_t>(n)].description = text;
    }
    session.catalogue[2].markState = MARK_SELECTED;
    session.catalogue[3].markState = MARK_FORCED;
  }
  FakeHost fake;
  DoorSession session{fake.host};
};

void Report(benchmark::State& state, size_t bytes) {
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["ms_at_2400bps"] = static_cast<double>(bytes) * kBitsPerByte / kBps * 1000;
}

// What the selection loop does for a redraw answer (one send per pacing pause).
void Redraw(DoorSession& session) {
  Terminal& terminal = session.terminal;
  OutputBatch batch(terminal);
  ClearBothScreens(terminal, 0);
  ShowStatusLine(terminal, session.caller.fullName, session.caller.securityLevelText,
                 session.caller.lastOnDate);
  DrawSelectionScreen(session, 1);
  RedrawMarks(session, 0, 1);
}

void SelectionRedraw(benchmark::State& state, bool rip) {
  Board board;
  board.session.terminal.ripMode = rip;
  size_t bytes = 0;
  for (auto _ : state) {
    board.fake.link.sent.clear();
    Redraw(board.session);
    bytes = board.fake.link.sent.size();
    benchmark::DoNotOptimize(board.fake.link.sent.data());
  }
  Report(state, bytes);
}
void BM_SelectionRedrawAnsi(benchmark::State& state) { SelectionRedraw(state, false); }
void BM_SelectionRedrawRip(benchmark::State& state) { SelectionRedraw(state, true); }
BENCHMARK(BM_SelectionRedrawAnsi);
BENCHMARK(BM_SelectionRedrawRip);

// The first 24 lines of the shipped help screen, to the caller and the local screen.
void BM_DisplayFile24Lines(benchmark::State& state) {
  Board board;
  std::ifstream source(VERDAX_SOURCE_DIR "/screens/help.ans", std::ios::binary);
  std::string text, line;
  for (int n = 0; n < 24 && std::getline(source, line); ++n) text += line + "\n";
  board.fake.dir.Write("SHOW24.ANS", text);
  MacroValues macros;
  macros.fullName = "JOHN SMITH";
  macros.bbsName = "Night Owl BBS";
  size_t bytes = 0;
  for (auto _ : state) {
    board.fake.link.sent.clear();
    SendDisplayFile(board.session.terminal, "SHOW24.ANS", macros);
    ShowDisplayFileLocally(board.session.terminal, "SHOW24.ANS", macros);
    bytes = board.fake.link.sent.size();
    benchmark::DoNotOptimize(board.fake.link.sent.data());
  }
  Report(state, bytes);
}
BENCHMARK(BM_DisplayFile24Lines);

}  // namespace
}  // namespace verdax

BENCHMARK_MAIN();
