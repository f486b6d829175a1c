// forced.dat: which forced entries each caller has already received.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/catalogue.h"
#include "platform/files.h"

namespace verdax {

inline constexpr int FORCED_RECORD_SIZE = 190;

// The caller's forced-file state for the whole call.
struct ForcedState {
  bool forcedActive = false;
  int forcedRecordNumber = 1;
  std::string receivedList;
  std::string takenThisCall;  // the items NoteForcedSent added in this call
};

struct ForcedRecord {
  std::string callerName;    // 30 bytes
  std::string receivedList;  // 160 bytes, items "NN-"
};

[[nodiscard]] std::string EncodeForcedRecord(const ForcedRecord& record);  // padded or cut
[[nodiscard]] ForcedRecord DecodeForcedRecord(std::string_view bytes);    // fields trimmed

// The caller's record of forcedFilePath: what they already received, and
// those entries no longer forced for them.
void ApplyForcedRecord(FileServices& files, const std::string& forcedFilePath,
                       std::string_view callerName, ForcedState& forced, Catalogue& catalogue);
// The sysop (exactly sysopName) is never asked for forced files.
void ExemptSysop(std::string_view callerName, std::string_view sysopName, ForcedState& forced,
                 Catalogue& catalogue);
// After a good transfer: the forced entries sent are received.
void NoteForcedSent(ForcedState& forced, Catalogue& catalogue);
// Under an exclusive lock; the caller's record is found again at that moment
// (else a new one at the current end of the file) and written as it is then
// plus the forced entries this call took, so a clear by the sysop meanwhile stands.
// False when it could not be written (the file services say why).
[[nodiscard]] bool WriteForcedRecord(FileServices& files, const std::string& forcedFilePath,
                                     std::string_view callerName, ForcedState& forced);

}  // namespace verdax
