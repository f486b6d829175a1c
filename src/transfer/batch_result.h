// What became of each file of a batch once the protocol program has ended:
// which files the caller has (by the program's own line for each file, or by
// its exit status when it gives none), their lines in verdax.log, the credit
// for those that arrived and the result shown to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call/door_session.h"
#include "transfer/transfer_progress.h"

namespace verdax {

struct BatchEntry {
  int entry = 0;     // catalogue entry number
  std::string name;  // the catalogue's name, trimmed; empty for a blank slot
  bool missing = false;  // not on the board: left out of the list
  bool arrived = false;
  int report = -1;  // the program's report of it (TransferProgress::Files), -1 none
};

struct BatchRun {
  int16_t status = 0;
  int64_t batchMs = 0;  // the program's whole run
  int64_t endedMs = 0;  // when it ended, on the door's clock
  bool stalled = false;
  int64_t stallSeconds = 0;
  int64_t heldAtEnd = 0;  // bytes that never reached the caller's line
};

// Decides arrived for every entry.
void JudgeBatch(std::vector<BatchEntry>& batch, const TransferProgress& progress,
                const BatchRun& run);
// One verdax.log line a file (the missing ones are logged before the run).
void LogBatch(DoorSession& session, const std::vector<BatchEntry>& batch,
              const TransferProgress& progress, const BatchRun& run);
// Credits what arrived, then tells the caller: the design's good or bad
// screen for a batch that wholly arrived or wholly did not, else how many
// arrived and which did not.
void FinishBatch(DoorSession& session, const std::vector<BatchEntry>& batch,
                 const BatchRun& run);

// Files are named in a line of this many columns at most, cut with "and N more".
[[nodiscard]] std::string NamesThatFit(const std::vector<std::string>& names,
                                       std::string_view lead, size_t room);

}  // namespace verdax
