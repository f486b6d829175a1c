// What the sysop's view costs the door: a key's echo and a page change (N,
// then P: each rewrites the node's status and its shared screen), by the
// door as it is, by the same door built with its node files off, and by the
// floor door writing the same page bytes one write per line. Each figure
// starts from a door at rest (the shared screen's quarter second gone by)
// and counts the CPU until the door is at rest again, its last frame of the
// screen written.
#include <poll.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "benches.h"
#include "rounds.h"

namespace verdax::bench {
namespace {

constexpr int kLines = 14;      // a page's entry lines and the prompt, as the redraw's
constexpr int kPacingMs = 2;
constexpr int kRestMs = 350;    // past the shared screen's quarter second

// Sends bytes, reads until expected has arrived after them and the door is
// at rest again; the CPU it took.
bool Measure(Door& door, std::string_view bytes, const std::string& expected, double& cpuUs) {
  door.ReadAvailable();
  const size_t from = door.received().size();
  const ProcessSample before = SampleProcess(door.pid());
  if (!door.Write(bytes) || !door.ReadTo(from + expected.size(), 10000)) return false;
  poll(nullptr, 0, kRestMs);
  door.ReadAvailable();
  const ProcessSample after = SampleProcess(door.pid());
  cpuUs = static_cast<double>(after.cpuNs - before.cpuNs) / 1e3;
  return before.ok && after.ok && door.received().compare(from, std::string::npos, expected) == 0;
}

bool Capture(Door& door, std::string_view command, std::string& bytes) {
  door.ReadAvailable();
  const size_t from = door.received().size();
  if (!door.Write(command)) return false;
  door.ReadUntilQuiet(700, 20000);
  bytes = door.received().substr(from);
  return bytes.size() > command.size() && bytes.compare(0, command.size(), command) == 0;
}

struct Subject {
  const char* name;
  std::unique_ptr<Door> door;
  std::string next, previous;        // what N and P send (echo first)
  std::vector<double> echo[2], page[2];  // per round: the median; all of them
};

}  // namespace

int NodeFiles(const DoorSetup& on, const DoorSetup& off, const DoorSetup& floorSetup,
              int perRound) {
  Subject subjects[3] = {{"node files on", {}, {}, {}, {}, {}},
                         {"node files off", {}, {}, {}, {}, {}},
                         {"floor", {}, {}, {}, {}, {}}};
  subjects[0].door = std::make_unique<Door>(on);
  subjects[1].door = std::make_unique<Door>(OnOwnNode(off, 1));
  for (int i = 0; i < 2; ++i) {
    Door& door = *subjects[i].door;
    if (!door.ReadUntil(kPrompt, 60000)) {
      std::fprintf(stderr, "node files: %s reached no prompt: %s\n", subjects[i].name, door.received().substr(door.received().size() > 300 ? door.received().size() - 300 : 0).c_str());
      return 1;
    }
    door.ReleaseSlave();
    door.ReadUntilQuiet(700, 20000);
    if (!Capture(door, "N\r", subjects[i].next) || !Capture(door, "P\r", subjects[i].previous)) {
      std::fprintf(stderr, "node files: %s changed no page\n", subjects[i].name);
      return 1;
    }
  }
  // The floor answers each Return with the next page's bytes, as Verdax sent them.
  const std::string file = on.tmpDir + "/page-next.bin";
  std::ofstream(file, std::ios::binary) << subjects[0].next.substr(2);
  DoorSetup floor = floorSetup;
  floor.env = {"FLOOR_REDRAW=" + file, "FLOOR_PIECES=" + std::to_string(kLines),
               "FLOOR_PAUSE_MS=" + std::to_string(kPacingMs)};
  subjects[2].door = std::make_unique<Door>(floor);
  if (!subjects[2].door->ReadUntil(kPrompt, 10000)) return 1;
  subjects[2].door->ReleaseSlave();
  subjects[2].next = subjects[0].next;
  subjects[2].previous = "P\r" + subjects[0].next.substr(2);  // its echo, then the same page
  poll(nullptr, 0, kRestMs);

  for (int round = 0; round < kRounds; ++round) {
    std::vector<double> echo[3], page[3];
    for (int n = 0; n < perRound; ++n) {
      for (int turn = 0; turn < 3; ++turn) {
        Subject& subject = subjects[(round + n + turn) % 3];
        const int which = static_cast<int>(&subject - subjects);
        Door& door = *subject.door;
        double cpu = 0;
        if (!Measure(door, "5", "5", cpu)) return 1;
        echo[which].push_back(cpu);
        if (!Measure(door, "\b", "\b \b", cpu)) return 1;
        const std::string& bytes = n % 2 == 0 ? subject.next : subject.previous;
        if (!Measure(door, n % 2 == 0 ? "N\r" : "P\r", bytes, cpu)) {
          std::fprintf(stderr, "node files: %s sent other page bytes\n", subject.name);
          return 1;
        }
        page[which].push_back(cpu);
      }
    }
    for (int which = 0; which < 3; ++which) {
      subjects[which].echo[0].push_back(Median(echo[which]));
      subjects[which].echo[1].insert(subjects[which].echo[1].end(), echo[which].begin(),
                                     echo[which].end());
      subjects[which].page[0].push_back(Median(page[which]));
      subjects[which].page[1].insert(subjects[which].page[1].end(), page[which].begin(),
                                     page[which].end());
    }
  }
  const Subject &ours = subjects[0], &filesOff = subjects[1], &theFloor = subjects[2];
  const std::vector<double> echoRatios = Ratios(ours.echo[0], filesOff.echo[0]);
  Row("7 Node files, a key's echo at rest: CPU with the status and screen files",
      Format("%.0f us", Median(ours.echo[1])),
      Format("%.0f us with them off (the floor: %.0f us)", Median(filesOff.echo[1]),
             Median(theFloor.echo[1])),
      RatioText(echoRatios), "<= x1.3 of them off",
      echoRatios.empty() ? "not measured" : Verdict(Median(echoRatios) <= 1.3));
  const std::vector<double> pageRatios = Ratios(ours.page[0], filesOff.page[0]);
  Row("7 Node files, a page change (N, P): CPU with the status and screen files",
      Format("%.0f us", Median(ours.page[1])),
      Format("%.0f us with them off", Median(filesOff.page[1])), RatioText(pageRatios),
      "<= x1.15 of them off",
      pageRatios.empty() ? "not measured" : Verdict(Median(pageRatios) <= 1.15));
  const std::vector<double> floorRatios = Ratios(ours.page[0], theFloor.page[0]);
  Row("7 Node files, a page change (N, P): CPU against the floor",
      Format("%.0f us", Median(ours.page[1])),
      Format("%.0f us (the same bytes in %.0f writes)", Median(theFloor.page[1]), kLines),
      RatioText(floorRatios), "<= x1.3 the floor",
      floorRatios.empty() ? "not measured" : Verdict(Median(floorRatios) <= 1.3));
  for (Subject& subject : subjects) subject.door->HangUp(5000);
  return 0;
}

// Doors starting all at once, each on a node of its own: the CPU each takes
// to its selection prompt, this version against the previous one.
int Crowd(const DoorSetup& current, const DoorSetup& previous, int count) {
  std::vector<double> perDoor[2];
  for (int round = 0; round < kRounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const int which = (round + turn) % 2;
      const DoorSetup& setup = which == 0 ? current : previous;
      std::vector<std::unique_ptr<Door>> doors;
      for (int i = 0; i < count; ++i) doors.push_back(std::make_unique<Door>(OnOwnNode(setup, i)));
      double cpuNs = 0;
      for (auto& door : doors) {
        if (!door->ReadUntil(kPrompt, 120000)) {
          std::fprintf(stderr, "crowd: a door of the %s version gave no prompt\n",
                       which == 0 ? "current" : "previous");
          return 1;
        }
        const ProcessSample at = SampleProcess(door->pid());
        if (!at.ok) return 1;
        cpuNs += static_cast<double>(at.cpuNs);
      }
      perDoor[which].push_back(cpuNs / count / 1e6);
      for (auto& door : doors) door->HangUp(5000);
    }
  }
  const std::vector<double> ratios = Ratios(perDoor[0], perDoor[1]);
  Row("3 Start-up, " + std::to_string(count) + " doors at once: CPU to the prompt per door",
      Format("%.2f ms", Median(perDoor[0])),
      Format("%.2f ms (the version before the node files)", Median(perDoor[1])),
      RatioText(ratios), "<= x1.2 the previous version",
      ratios.empty() ? "not measured" : Verdict(Median(ratios) <= 1.2));
  return 0;
}

}  // namespace verdax::bench
