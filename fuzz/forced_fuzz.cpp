// forced.dat as any bytes: the codec, the returning caller's record applied
// to the table, and the record written back in place or at the end.
#include "session/forced_steps.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace verdax;
  const std::string_view input = fuzz::AsText(data, size);
  (void)DecodeForcedRecord(input.substr(0, FORCED_RECORD_SIZE));
  fuzz::Require(EncodeForcedRecord(DecodeForcedRecord(input)).size() == FORCED_RECORD_SIZE);

  fuzz::FuzzSession run;
  DoorSession& session = run.session;
  run.Write("forced.dat", input);
  session.forcedFilePath = run.HostPath("forced.dat");
  session.forced.forcedActive = true;
  // The caller is the one in the first record, so the lookup finds something.
  session.caller.fullName = DecodeForcedRecord(input.substr(0, FORCED_RECORD_SIZE)).callerName;
  for (int n = 1; n <= CATALOGUE_ENTRIES; ++n) session.catalogue[n].markState = MARK_FORCED;
  ApplyForcedRecord(session);
  NoteForcedSent(session);
  WriteForcedRecord(session);
  const std::string after = run.Read("forced.dat");
  // In place, or one record past the whole ones; the records before stay as they were.
  const size_t whole = size / FORCED_RECORD_SIZE;
  const size_t end = static_cast<size_t>(session.forced.forcedRecordNumber) * FORCED_RECORD_SIZE;
  fuzz::Require(session.forced.forcedRecordNumber >= 1 &&
                static_cast<size_t>(session.forced.forcedRecordNumber) <= whole + 1);
  fuzz::Require(after.size() == std::max(size, end));
  fuzz::Require(after.substr(0, end - FORCED_RECORD_SIZE) ==
                input.substr(0, end - FORCED_RECORD_SIZE));
  return 0;
}
