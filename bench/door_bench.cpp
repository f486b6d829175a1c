// The door's benchmarks on real ptys and sockets, each against a reference
// run in the same rounds: the floor door (bench/floor_door.c) for idle cost,
// answer time, start-up and redraws; sz run straight for transfers
// (transfer_bench.cpp). Each figure is printed as one Markdown table row:
// | figure | Verdax | reference | ratio | goal | verdict |.
//
//   door_bench DOOR BIN_DIR BOARD TMP idle COUNT SECONDS_PER_ROUND
//   door_bench DOOR BIN_DIR BOARD TMP answer KEYS_PER_ROUND
//   door_bench DOOR BIN_DIR BOARD TMP startup
//   door_bench DOOR BIN_DIR BOARD TMP redraw REDRAWS_PER_ROUND
//   door_bench DOOR BIN_DIR BOARD TMP transfer FILE   (FILE is catalogue entry 1)
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_door.h"
#include "rounds.h"
#include "benches.h"

namespace verdax::bench {
namespace {

using Doors = std::vector<std::unique_ptr<Door>>;

// Waits until every door shows the selection prompt.
bool ReachPrompts(Doors& doors, int timeoutMs) {
  std::vector<bool> there(doors.size(), false);
  const int64_t deadline = NowNs() + int64_t{timeoutMs} * 1'000'000;
  size_t left = doors.size();
  while (left > 0 && NowNs() < deadline) {
    std::vector<pollfd> fds;
    // Doors already at their prompt stay in the list, so that fds[i] keeps belonging to doors[i].
    for (auto& door : doors) fds.push_back({door->caller(), POLLIN, 0});
    poll(fds.data(), fds.size(), 200);
    for (size_t i = 0; i < doors.size(); ++i) {
      if (there[i] || fds[i].revents == 0) continue;
      doors[i]->ReadAvailable();
      // With a limit of 0 this searches just what has been received, so one slow door can't hold
      // up the others.
      if (doors[i]->ReadUntil(kPrompt, 0)) {
        there[i] = true;
        // The prompt shows that the door has opened the line itself, so the spare slave can go.
        // From here on the caller's side notices when the door closes its end.
        doors[i]->ReleaseSlave();
        --left;
      }
    }
  }
  return left == 0;
}

std::string DoorsText(int count) { return std::to_string(count) + (count == 1 ? " door" : " doors"); }

// CPU and wake-ups of a group of doors over one window.
struct Window {
  double cpuNs = 0, wakeups = 0;
};

// Fills into in the order of doors, which Between relies on to pair the samples. It stops at the
// first door that can't be sampled and leaves the list short, so the samples are of use just when
// it returns true.
bool Sample(Doors& doors, std::vector<ProcessSample>& into) {
  into.clear();
  for (auto& door : doors) {
    into.push_back(SampleProcess(door->pid()));
    if (!into.back().ok) return false;
  }
  return true;
}

// The counters in /proc run from the start of each process, so the cost of a window is after minus
// before, summed over the group. Both lists must come from the same doors in the same order.
Window Between(const std::vector<ProcessSample>& before, const std::vector<ProcessSample>& after) {
  Window window;
  for (size_t i = 0; i < before.size(); ++i) {
    window.cpuNs += static_cast<double>(after[i].cpuNs - before[i].cpuNs);
    window.wakeups += static_cast<double>(after[i].wakeups - before[i].wakeups);
  }
  return window;
}

std::string IdleText(const std::vector<Window>& windows, double seconds) {
  double cpu = 0, wakeups = 0;
  for (const Window& w : windows) cpu += w.cpuNs, wakeups += w.wakeups;
  const double total = seconds * static_cast<double>(windows.size());
  // Nanoseconds become seconds, then a share of the measured time: 2 ms of CPU over five windows
  // of 4 s is 0.002 / 20 * 100, or 0.0100 % of a core. The share is for the whole group, not for
  // one door.
  return Format("%.4f %% of a core (%.2f ms CPU, %.0f wake-ups in %.0f s)", cpu / 1e9 / total * 100,
                cpu / 1e6, wakeups, total);
}

// count Verdax doors and count floor doors wait at their prompts side by
// side; every round measures both groups over the same window.
int Idle(const DoorSetup& setup, const DoorSetup& floor, int count, int seconds) {
  Doors ours, floors;
  for (int i = 0; i < count; ++i) {
    // Each Verdax door needs a node of its own, while the floor doors can share the one board.
    ours.push_back(std::make_unique<Door>(OnOwnNode(setup, i)));
    floors.push_back(std::make_unique<Door>(floor));
  }
  // The limits grow with the crowd: 200 doors get 100 s for Verdax and then 20 s for the floor.
  if (!ReachPrompts(ours, 60000 + 200 * count) || !ReachPrompts(floors, 10000 + 50 * count)) {
    std::fprintf(stderr, "idle: not every door reached the selection prompt\n");
    return 1;
  }
  poll(nullptr, 0, 500);  // the last screen bytes and the screen present settle
  std::vector<Window> ourWindows, floorWindows;
  std::vector<ProcessSample> ourBefore, floorBefore, ourAfter, floorAfter;
  for (int round = 0; round < kRounds; ++round) {
    if (!Sample(ours, ourBefore) || !Sample(floors, floorBefore)) return 1;
    poll(nullptr, 0, seconds * 1000);
    // The groups are sampled in the same order as before the pause, so both windows cover nearly
    // the same time, including the sampling itself.
    if (!Sample(ours, ourAfter) || !Sample(floors, floorAfter)) {
      std::fprintf(stderr, "idle: a door is gone\n");
      return 1;
    }
    ourWindows.push_back(Between(ourBefore, ourAfter));
    floorWindows.push_back(Between(floorBefore, floorAfter));
  }
  // Takes the field as a member pointer and turns kB into MB: a largest value of 3584 kB gives
  // 3.50.
  auto largest = [](const std::vector<ProcessSample>& samples, int64_t ProcessSample::*field) {
    int64_t most = 0;
    for (const auto& s : samples) most = std::max(most, s.*field);
    return static_cast<double>(most) / 1024;
  };
  // PSS can be added up over the doors because shared pages are split among their users. A sum of
  // RSS would count such a page once for each door.
  auto pssPerDoor = [&](const std::vector<ProcessSample>& samples) {
    double pss = 0;
    for (const auto& s : samples) pss += static_cast<double>(s.pssKb);
    return pss / 1024 / count;
  };
  std::vector<double> ourCpu, floorCpu;
  for (const Window& w : ourWindows) ourCpu.push_back(w.cpuNs);
  for (const Window& w : floorWindows) floorCpu.push_back(w.cpuNs);
  double ourTotal = 0, floorTotal = 0;
  for (double v : ourCpu) ourTotal += v;
  for (double v : floorCpu) floorTotal += v;
  // Floor doors asleep in poll may use no CPU at all, which would leave nothing to divide by, so
  // Ratios is called just when their total is above 0.
  const std::string ratio = floorTotal > 0 ? RatioText(Ratios(ourCpu, floorCpu))
                            : ourTotal == 0 ? "equal (both 0)"
                                            : "no ratio (the floor used none)";
  // The share of one core used by all the doors together. The goals below are for the group too,
  // so 200 doors at 0.5 % pass the 1.0 % goal, and the scaling row shows them as 0.00250 % per
  // door.
  const double corePercent = ourTotal / 1e9 / (seconds * kRounds) * 100;
  const std::string what = DoorsText(count);
  const std::string when = std::to_string(kRounds) + " x " + std::to_string(seconds) + " s";
  // Only these two sizes have a CPU goal; other counts print just the memory and scaling rows.
  if (count == 1 || count == 200) {
    const double goal = count == 1 ? 0.1 : 1.0;
    Row("1 Idle CPU, " + what + " at the prompt, " + when, IdleText(ourWindows, seconds),
        IdleText(floorWindows, seconds), ratio, Format("< %.1f %% of a core", goal),
        Verdict(corePercent < goal));
  }
  const double ourRss = largest(ourAfter, &ProcessSample::rssKb);
  const double floorRss = largest(floorAfter, &ProcessSample::rssKb);
  Row("1 Idle RSS, " + what + " (largest)",
      Format("%.2f MB (PSS %.2f MB)", ourRss, pssPerDoor(ourAfter)),
      Format("%.2f MB (PSS %.2f MB)", floorRss, pssPerDoor(floorAfter)),
      Format("x%.2f", ourRss / floorRss), "< 4 MB each", Verdict(ourRss < 4));
  Row("6 Scaling, " + what,
      Format("CPU %.5f %% of a core per door; RSS %.2f MB, PSS %.2f MB per door",
             corePercent / count, ourRss, pssPerDoor(ourAfter)),
      Format("RSS %.2f MB, PSS %.2f MB per door", floorRss, pssPerDoor(floorAfter)), "-",
      "flat per door", "see the 1 to 200 row");
  for (auto& door : ours) door->HangUp(5000);
  for (auto& door : floors) door->HangUp(5000);
  return 0;
}

// Microseconds from a key written on the caller's side to its echo read
// back there: a digit, then Backspace, so a door stays at its prompt.
bool Keys(Door& door, int keys, std::vector<double>& micros) {
  for (int i = 0; i < keys; ++i) {
    const bool digit = i % 2 == 0;
    const int64_t start = NowNs();
    // ReadUntil searches past its last match, so the echo of an earlier digit can't answer for
    // this one.
    if (!door.Write(digit ? "5" : "\b") || !door.ReadUntil(digit ? "5" : "\b \b", 2000)) {
      std::fprintf(stderr, "answer: no echo for key %d\n", i);
      return false;
    }
    micros.push_back(static_cast<double>(NowNs() - start) / 1e3);
  }
  return true;
}

int Answer(const DoorSetup& setup, const DoorSetup& floor, int keysPerRound) {
  Doors doors;
  doors.push_back(std::make_unique<Door>(setup));
  doors.push_back(std::make_unique<Door>(floor));
  if (!ReachPrompts(doors, 60000)) {
    std::fprintf(stderr, "answer: no selection prompt\n");
    return 1;
  }
  poll(nullptr, 0, 300);
  // These times are thrown away; the 200 keys let both doors get past their first, slower answers
  // before anything is counted.
  std::vector<double> warmUp;
  for (auto& door : doors) {
    door->ReadAvailable();
    if (!Keys(*door, 200, warmUp)) return 1;
  }
  // Index 0 is Verdax and 1 the floor, as in doors. medians holds one value per round for the
  // ratio, while all pools the keys for the overall median and p99.
  std::vector<double> all[2], medians[2];
  for (int round = 0; round < kRounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      // The order swaps each round: 0 then 1 in round 0, 1 then 0 in round 1. Neither door always
      // has the first turn, so a drift in the machine's load falls on both.
      const int which = (round + turn) % 2;
      std::vector<double> micros;
      if (!Keys(*doors[which], keysPerRound, micros)) return 1;
      medians[which].push_back(Median(micros));
      all[which].insert(all[which].end(), micros.begin(), micros.end());
    }
  }
  const std::string keys = std::to_string(keysPerRound * kRounds) + " keys each";
  const double median = Median(all[0]), p99 = Percentile(all[0], 0.99);
  Row("2 Answer time, key to echo, median, " + keys, Format("%.0f us", median),
      Format("%.0f us", Median(all[1])), RatioText(Ratios(medians[0], medians[1])), "< 200 us",
      Verdict(median < 200));
  Row("2 Answer time, key to echo, p99, " + keys, Format("%.0f us", p99),
      Format("%.0f us", Percentile(all[1], 0.99)), Format("x%.3f", p99 / Percentile(all[1], 0.99)),
      "< 1000 us", Verdict(p99 < 1000));
  return 0;
}

// One start of a door: CPU and wall time from the fork to the first byte on
// the caller's side and to the selection prompt.
struct Start {
  double cpuFirstMs = 0, cpuPromptMs = 0, wallFirstMs = 0, wallPromptMs = 0;
};

bool StartOnce(const DoorSetup& setup, Start& start) {
  // Taken before the Door is built, so the wall times include opening the pty and the fork.
  const int64_t forked = NowNs();
  Door door(setup);
  const int64_t deadline = forked + 30'000'000'000;
  // The loop ends at the first bytes of any kind. They stay in the door's buffer, so the search
  // for the prompt below still sees them.
  while (door.received().empty() && NowNs() < deadline) {
    pollfd fd{door.caller(), POLLIN, 0};
    poll(&fd, 1, 100);
    door.ReadAvailable();
  }
  const int64_t first = NowNs();
  // Sampled as soon as the first bytes are read. The door keeps running meanwhile, so the figure
  // can include a little work done after its first byte.
  const ProcessSample atFirst = SampleProcess(door.pid());
  if (door.received().empty() || !atFirst.ok) return false;
  if (!door.ReadUntil(kPrompt, 30000)) return false;
  const int64_t prompt = NowNs();
  const ProcessSample atPrompt = SampleProcess(door.pid());
  if (!atPrompt.ok) return false;
  start.cpuFirstMs = static_cast<double>(atFirst.cpuNs) / 1e6;
  start.cpuPromptMs = static_cast<double>(atPrompt.cpuNs) / 1e6;
  start.wallFirstMs = static_cast<double>(first - forked) / 1e6;
  start.wallPromptMs = static_cast<double>(prompt - forked) / 1e6;
  // Leaving the function destroys the door, which hangs up and waits for its end, so one start is
  // over before the next begins.
  return true;
}

int Startup(const DoorSetup& setup, const DoorSetup& floor) {
  std::vector<Start> starts[2];
  for (int round = 0; round < kRounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const int which = (round + turn) % 2;
      Start start;
      if (!StartOnce(which == 0 ? setup : floor, start)) {
        std::fprintf(stderr, "startup: %s gave no prompt\n", which == 0 ? "Verdax" : "the floor");
        return 1;
      }
      starts[which].push_back(start);
    }
  }
  // Picks one figure out of the starts of one side, in round order, so that ours and theirs pair
  // up round by round in Ratios.
  auto column = [&](int which, double Start::*field) {
    std::vector<double> values;
    for (const Start& s : starts[which]) values.push_back(s.*field);
    return values;
  };
  struct Figure {
    const char* name;
    double Start::*field;
    const char* goal;
    double limitMs;  // 0: shown, no goal
    bool wall;
  } figures[] = {
      {"CPU to the first byte", &Start::cpuFirstMs, "< 5 ms", 5, false},
      {"CPU to the prompt", &Start::cpuPromptMs, "-", 0, false},
      {"wall time to the first byte", &Start::wallFirstMs, "-", 0, true},
      {"wall time to the prompt", &Start::wallPromptMs, "-", 0, true},
  };
  for (const Figure& f : figures) {
    const std::vector<double> ours = column(0, f.field), theirs = column(1, f.field);
    const double median = Median(ours);
    Row(std::string("3 Start-up, ") + f.name + ", median of " + std::to_string(kRounds),
        Format(f.wall ? "%.0f ms" : "%.2f ms", median),
        Format(f.wall ? "%.1f ms" : "%.2f ms", Median(theirs)), RatioText(Ratios(ours, theirs)),
        f.goal, f.limitMs > 0 ? Verdict(median < f.limitMs) : f.wall ? "the pauses, below" : "shown");
  }
  return 0;
}

}  // namespace
}  // namespace verdax::bench

int main(int argc, char** argv) {
  using namespace verdax::bench;
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: door_bench DOOR BIN_DIR BOARD TMP idle|answer|startup|redraw|transfer|node-files|crowd ...\n");
    return 2;
  }
  // A write to a closed line then fails with an error that Door::Write can return, where the
  // signal would end the whole run. An ignored signal stays ignored through execve, so the doors
  // start with it ignored too.
  signal(SIGPIPE, SIG_IGN);
  const DoorSetup setup{argv[1], argv[2], argv[3], argv[4], {}};
  // The floor shares the board, PATH and temporary directory with Verdax, so the program is the
  // one difference between them.
  DoorSetup floor = setup;
  floor.doorBinary = BenchProgram("floor_door");
  const std::string what = argv[5];
  // An argument left out gives the fallback; text that is no number gives 0 from atoi.
  auto number = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
  if (what == "idle") return Idle(setup, floor, number(6, 1), number(7, 4));
  if (what == "answer") return Answer(setup, floor, number(6, 1000));
  if (what == "startup") return Startup(setup, floor);
  if (what == "redraw") return Redraw(setup, floor, number(6, 4));
  if (what == "transfer" && argc > 6) return Transfer(setup, argv[6]);
  if (what == "node-files") {
    DoorSetup off = setup;
    // This door is looked for beside the benchmark program, not beside the DOOR argument.
    off.doorBinary = BenchProgram("verdax-node-files-off");
    return NodeFiles(setup, off, floor, number(6, 6));
  }
  if (what == "crowd" && argc > 7) {
    // argv[6]: the previous version's build directory (its verdax and verdax-sz).
    DoorSetup previous = setup;
    previous.doorBinary = std::string(argv[6]) + "/verdax";
    // The helper programs must come from the same build as the door, so PATH moves along with the
    // binary.
    previous.binDir = argv[6];
    return Crowd(setup, previous, std::atoi(argv[7]));
  }
  std::fprintf(stderr, "door_bench: unknown benchmark %s\n", what.c_str());
  return 2;
}
