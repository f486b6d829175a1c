// The benchmarks with a file of their own, run by door_bench's main.
#pragma once

#include <string>

#include "bench_door.h"

namespace verdax::bench {

// Full selection-screen redraws on a pty, ANSI and RIP, against the floor
// door writing the same bytes one write per line.
int Redraw(const DoorSetup& setup, const DoorSetup& floor, int redrawsPerRound);
// A key's echo and a page change with the node files on, off, and the floor.
int NodeFiles(const DoorSetup& on, const DoorSetup& off, const DoorSetup& floor, int perRound);
// count doors starting at once, this version against the previous one.
int Crowd(const DoorSetup& current, const DoorSetup& previous, int count);
// ZMODEM through the door against sz straight, on a pty and over telnet.
int Transfer(const DoorSetup& setup, const std::string& file);

}  // namespace verdax::bench
