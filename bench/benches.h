// The benchmarks with a file of their own, run by door_bench's main.
#pragma once

#include <string>

#include "bench_door.h"

namespace verdax::bench {

// Full selection-screen redraws on a pty, ANSI and RIP, against the floor
// door writing the same bytes one write per line.
int Redraw(const DoorSetup& setup, const DoorSetup& floor, int redrawsPerRound);
// ZMODEM through the door against sz straight, on a pty and over telnet.
int Transfer(const DoorSetup& setup, const std::string& file);

}  // namespace verdax::bench
