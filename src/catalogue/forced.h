// forced.dat: which forced entries each caller has already received.
#pragma once

#include <string>
#include <string_view>

#include "session/door_session.h"

namespace verdax {

inline constexpr int FORCED_RECORD_SIZE = 190;

struct ForcedRecord {
  std::string callerName;    // 30 bytes
  std::string receivedList;  // 160 bytes, items "NN-"
};

[[nodiscard]] std::string EncodeForcedRecord(const ForcedRecord& record);  // padded or cut
[[nodiscard]] ForcedRecord DecodeForcedRecord(std::string_view bytes);    // fields trimmed

void ApplyForcedRecord(DoorSession& session);
void ExemptSysop(DoorSession& session);
void NoteForcedSent(DoorSession& session);
// Under an exclusive lock; the caller's record is found again at that moment
// (else a new one at the current end of the file) and written as it is then
// plus the forced entries this call took, so a clear by the sysop meanwhile stands.
void WriteForcedRecord(DoorSession& session);

}  // namespace verdax
