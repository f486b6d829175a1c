// The four forced-file steps (apply at start-up, exempt the sysop, note after
// a transfer, write at quit) for one session.
#include "session/forced_steps.h"

#include "call/call_log.h"
#include "call/write_failures.h"
#include "system/system_services.h"

namespace verdax {

// The arguments pick the overload from catalogue/forced.h, so this is no recursion; the other
// wrappers here work the same way.
void ApplyForcedRecord(DoorSession& session) {
  ApplyForcedRecord(session.host.files, session.forcedFilePath, session.caller.fullName,
                    session.forced, session.catalogue);
}

void ExemptSysop(DoorSession& session) {
  ExemptSysop(session.caller.fullName, session.config.sysopName, session.forced,
              session.catalogue);
}

void NoteForcedSent(DoorSession& session) {
  // Catalogue entries count from 1, so slot 0 is passed over. The log lines come before the
  // overload below, which is handed the same catalogue: the marks are read as the transfer left
  // them.
  for (int n = 1; n <= CATALOGUE_ENTRIES; ++n) {
    const CatalogueEntry& entry = session.catalogue[static_cast<size_t>(n)];
    if (entry.markState == MARK_FORCED)
      LogCallEvent(session, "forced taken " + TrimText(entry.fileName) + " entry=" + std::to_string(n));
  }
  NoteForcedSent(session.forced, session.catalogue);
}

// A failed write does not stop the caller: it is shown and reported, and control returns, so
// EndSession still finishes the call.
void WriteForcedRecord(DoorSession& session) {
  if (WriteForcedRecord(session.host.files, session.forcedFilePath, session.caller.fullName,
                        session.forced))
    return;
  const std::string hostPath = ShownPath(session.host.files, session.forcedFilePath);
  PrintLocalLine(session.terminal,
                 " Can't write " + hostPath + " - the forced files will be asked for again.");
  ReportWriteFailure(session, hostPath, session.host.files.FailureReason());
}

}  // namespace verdax
