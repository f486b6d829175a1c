// Which process wrote a node's files, told apart from a later process that
// happens to get the same number.
#pragma once

#include <cstdint>
#include <string>

namespace verdax {

struct ProcessIdentity {
  int64_t pid = 0;
  int64_t startTicks = 0;  // when it started, in the kernel's clock ticks since boot
};

[[nodiscard]] ProcessIdentity OwnProcess();
// This boot of this machine (the kernel's boot id; "" without /proc): a
// monotonic clock reading means something only where it is the same.
[[nodiscard]] std::string HostBootId();
// True while that very process runs (not merely one with its number).
[[nodiscard]] bool ProcessRuns(const ProcessIdentity& process);

}  // namespace verdax
