// Full selection-screen redraws on a real pty, ANSI and RIP: the CPU and the
// read and write calls of each, against the floor door writing the same
// bytes (captured from Verdax first) one write per line, with the same
// pacing pause between lines. An unknown command ("Z" and Return) makes
// Verdax redraw; the floor answers any Return with its bytes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "benches.h"
#include "rounds.h"

namespace verdax::bench {
namespace {

// The entry lines of a page, each followed by a pacing pause of the door's.
constexpr int kPacingPauses = 13;
constexpr int kLines = kPacingPauses + 1;
constexpr int kPacingMs = 2;
constexpr std::string_view kCommand = "Z\r";
// The selection screen's RIP header; the RIP caller's prompt comes after it.
constexpr std::string_view kRipScreen = "!|1K|*|w0015271610";

struct Cost {
  double cpuUs = 0, reads = 0, writes = 0, wallMs = 0;
};

Cost Difference(const ProcessSample& before, const ProcessSample& after, int64_t wallNs) {
  return {static_cast<double>(after.cpuNs - before.cpuNs) / 1e3,
          static_cast<double>(after.reads - before.reads),
          static_cast<double>(after.writes - before.writes), static_cast<double>(wallNs) / 1e6};
}

// Sends bytes, reads until expected has arrived after them, lets the door
// settle back into its wait, and tells what it cost; false when the answer
// is not expected.
bool Measure(Door& door, std::string_view bytes, const std::string& expected, Cost& cost) {
  door.ReadAvailable();
  const size_t from = door.received().size();
  const ProcessSample before = SampleProcess(door.pid());
  const int64_t start = NowNs();
  if (!door.Write(bytes) || !door.ReadTo(from + expected.size(), 10000)) return false;
  const int64_t wall = NowNs() - start;
  poll(nullptr, 0, 50);  // the door reads its input state and goes back to sleep
  door.ReadAvailable();
  const ProcessSample after = SampleProcess(door.pid());
  cost = Difference(before, after, wall);
  return before.ok && after.ok && door.received().compare(from, std::string::npos, expected) == 0;
}

// What a redraw sends, as the caller receives it (the command's echo first).
bool Capture(Door& door, std::string& bytes) {
  door.ReadAvailable();
  const size_t from = door.received().size();
  if (!door.Write(kCommand)) return false;
  door.ReadUntilQuiet(700, 20000);
  bytes = door.received().substr(from);
  return bytes.size() > 1000 && bytes.compare(0, kCommand.size(), kCommand) == 0;
}

struct Kind {
  const char* name = "";
  std::unique_ptr<Door> ours, floor;
  std::string redraw;            // echo and screen
  std::vector<Cost> costs[2];    // Verdax, the floor: per redraw
  std::vector<double> cpu[2];    // per round: the median CPU per redraw
  std::vector<double> wall[2];   // per round: the median wall time
  std::vector<Cost> keyCosts[2]; // answering a digit
};

// The read and write calls on the caller's line from the first write of the
// screen to its last, told by strace attached for one redraw: reads.first,
// writes.second; -1 each when strace cannot be used.
std::pair<int, int> TraceDrawing(Door& door, const std::string& expected) {
  const std::string log = "/tmp/verdax-bench-trace." + std::to_string(door.pid());
  const pid_t tracer = fork();
  if (tracer == 0) {
    const std::string pid = std::to_string(door.pid());
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 1);
    dup2(devNull, 2);
    execlp("strace", "strace", "-qq", "-e", "trace=read,write", "-o", log.c_str(), "-p",
           pid.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool attached = false;
  for (int i = 0; i < 500 && !attached; ++i) {
    std::ifstream status("/proc/" + std::to_string(door.pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("TracerPid:", 0) == 0) attached = std::atoi(line.c_str() + 10) != 0;
    if (!attached) poll(nullptr, 0, 10);
  }
  Cost cost;
  const bool drawn = attached && Measure(door, kCommand, expected, cost);
  kill(tracer, SIGINT);
  WaitChild(tracer, 5000);
  std::ifstream trace(log);
  std::vector<std::pair<char, int>> calls;  // 'r' or 'w', and the descriptor
  for (std::string line; std::getline(trace, line);) {
    const bool read = line.rfind("read(", 0) == 0, write = line.rfind("write(", 0) == 0;
    if (read || write) calls.push_back({read ? 'r' : 'w', std::atoi(line.c_str() + (read ? 5 : 6))});
  }
  if (!getenv("KEEP_TRACE")) std::remove(log.c_str());
  if (!drawn) return {-1, -1};
  // The line's descriptor is the one the echo went to: the first write.
  int line = -1;
  std::vector<std::pair<char, int>> onLine;
  for (const auto& call : calls) {
    if (line < 0 && call.first == 'w') line = call.second;
    if (line >= 0 && call.second == line) onLine.push_back(call);
  }
  size_t first = 0, last = 0, seenWrites = 0;
  for (size_t i = 0; i < onLine.size(); ++i) {
    if (onLine[i].first != 'w') continue;
    if (++seenWrites == 2) first = i;  // after the echo
    last = i;
  }
  if (seenWrites < 2) return {-1, -1};
  int reads = 0, writes = 0;
  for (size_t i = first; i <= last; ++i) (onLine[i].first == 'r' ? reads : writes) += 1;
  return {reads, writes};
}

double MedianOf(const std::vector<Cost>& costs, double Cost::*field) {
  std::vector<double> values;
  for (const Cost& c : costs) values.push_back(c.*field);
  return Median(values);
}

}  // namespace

int Redraw(const DoorSetup& setup, const DoorSetup& floorSetup, int redrawsPerRound) {
  Kind kinds[2];
  kinds[0].name = "ANSI";
  kinds[1].name = "RIP";
  kinds[0].ours = std::make_unique<Door>(setup);
  kinds[1].ours = std::make_unique<Door>(OnOwnNode(setup, 1));
  Door& rip = *kinds[1].ours;
  // The RIP caller answers the door's query as a RIP terminal does.
  if (!rip.ReadUntil("\x1b[!", 30000) || !rip.Write("RIPSCRIP015400\r") ||
      !rip.ReadUntil(kRipScreen, 60000) || !kinds[0].ours->ReadUntil(kPrompt, 60000)) {
    std::fprintf(stderr, "redraw: a door did not reach its selection screen\n");
    return 1;
  }
  for (Kind& kind : kinds) {
    kind.ours->ReleaseSlave();
    kind.ours->ReadUntilQuiet(700, 20000);
    if (!Capture(*kind.ours, kind.redraw)) {
      std::fprintf(stderr, "redraw: no %s redraw from Verdax\n", kind.name);
      return 1;
    }
    const std::string file = setup.tmpDir + "/redraw-" + kind.name + ".bin";
    std::ofstream(file, std::ios::binary) << kind.redraw.substr(kCommand.size());
    DoorSetup floor = floorSetup;
    floor.env = {"FLOOR_REDRAW=" + file, "FLOOR_PIECES=" + std::to_string(kLines),
                 "FLOOR_PAUSE_MS=" + std::to_string(kPacingMs)};
    kind.floor = std::make_unique<Door>(floor);
    if (!kind.floor->ReadUntil(kPrompt, 10000)) return 1;
    kind.floor->ReleaseSlave();
  }
  // Within a round the four doors take turns redraw by redraw (the order
  // turning each time), so a burst of load falls on all of them alike.
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Cost> costs[4];
    for (int n = 0; n < redrawsPerRound; ++n) {
      for (int turn = 0; turn < 4; ++turn) {
        const int slot = (round + n + turn) % 4;
        Kind& kind = kinds[slot / 2];
        const int which = slot % 2;
        Door& door = which == 0 ? *kind.ours : *kind.floor;
        Cost cost;
        if (!Measure(door, kCommand, kind.redraw, cost)) {
          std::fprintf(stderr, "redraw: %s %s sent other bytes\n", which == 0 ? "Verdax" : "floor",
                       kind.name);
          return 1;
        }
        costs[slot].push_back(cost);
        Cost key;  // a digit and its echo: what answering any input costs
        if (!Measure(door, "5", "5", key) || !door.Write("\b") || !door.ReadUntil("\b \b", 5000))
          return 1;
        kind.keyCosts[which].push_back(key);
      }
    }
    for (int slot = 0; slot < 4; ++slot) {
      Kind& kind = kinds[slot / 2];
      const int which = slot % 2;
      kind.costs[which].insert(kind.costs[which].end(), costs[slot].begin(), costs[slot].end());
      kind.cpu[which].push_back(MedianOf(costs[slot], &Cost::cpuUs));
      kind.wall[which].push_back(MedianOf(costs[slot], &Cost::wallMs));
    }
  }
  for (Kind& kind : kinds) {
    const std::string figure = std::string("4 Redraw on a pty, ") + kind.name + ", " +
                               std::to_string(kind.redraw.size() - kCommand.size()) + " bytes";
    const std::vector<double> ratios = Ratios(kind.cpu[0], kind.cpu[1]);
    Row(figure + ": CPU per redraw",
        Format("%.0f us (a digit's echo: %.0f us)", MedianOf(kind.costs[0], &Cost::cpuUs),
               MedianOf(kind.keyCosts[0], &Cost::cpuUs)),
        Format("%.0f us (a digit's echo: %.0f us)", MedianOf(kind.costs[1], &Cost::cpuUs),
               MedianOf(kind.keyCosts[1], &Cost::cpuUs)),
        RatioText(ratios),
        "<= x1.2 the floor",
        MedianOf(kind.costs[0], &Cost::cpuUs) <= 0 || ratios.empty()
            ? "not measured"
            : Verdict(Median(ratios) <= 1.2));
    const auto [drawReads, drawWrites] = TraceDrawing(*kind.ours, kind.redraw);
    Row(figure + ": system calls per redraw",
        Format("%.0f writes, %.0f reads", MedianOf(kind.costs[0], &Cost::writes),
               MedianOf(kind.costs[0], &Cost::reads)) +
            Format(" (a digit's echo: %.0f and %.0f)", MedianOf(kind.keyCosts[0], &Cost::writes),
                   MedianOf(kind.keyCosts[0], &Cost::reads)),
        Format("%.0f writes, %.0f reads", MedianOf(kind.costs[1], &Cost::writes),
               MedianOf(kind.costs[1], &Cost::reads)) +
            Format(" (a digit's echo: %.0f and %.0f)", MedianOf(kind.keyCosts[1], &Cost::writes),
                   MedianOf(kind.keyCosts[1], &Cost::reads)),
        drawReads < 0 ? std::string("drawing not traced (strace)")
                      : Format("drawing: %.0f writes, %.0f reads for %.0f lines", drawWrites,
                               drawReads, kLines),
        "drawing: <= 1 write and 1 read a line",
        drawReads < 0 ? "not measured" : Verdict(drawWrites <= kLines && drawReads <= kLines));
    Row(figure + ": wall time, command to the last byte",
        Format("%.1f ms", MedianOf(kind.costs[0], &Cost::wallMs)),
        Format("%.1f ms", MedianOf(kind.costs[1], &Cost::wallMs)),
        RatioText(Ratios(kind.wall[0], kind.wall[1])),
        Format("-, both pause %.0f x %.0f ms", kPacingPauses, kPacingMs), "shown");
  }
  return 0;
}

}  // namespace verdax::bench
