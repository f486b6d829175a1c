// DOOR.SYS and USERINFO.DAT as any bytes: read, the caller's name split, the
// port found, the used minutes written back and read again.
#include "fuzz_input.h"
#include "session/drop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace verdax;
  fuzz::FuzzSession run;
  DoorSession& session = run.session;
  run.Write("DOOR.SYS", fuzz::AsText(data, size));
  run.Write("USERINFO.DAT", fuzz::AsText(data, size));
  session.userInfoPath = run.HostPath("USERINFO.DAT");
  try {
    ReadDoorSys(session, run.HostPath("DOOR.SYS"));
    SplitCallerName(session.caller);
    ReadUserInfo(session, session.userInfoPath);
    const int lines = session.dropFiles.userInfoLineCount;
    const size_t past20 = session.dropFiles.userInfoLinesPast20.size();
    WriteBackUserInfo(session);
    // What was written back reads in as as many lines, none lost.
    ReadUserInfo(session, session.userInfoPath);
    fuzz::Require(session.dropFiles.userInfoLineCount == lines);
    fuzz::Require(session.dropFiles.userInfoLinesPast20.size() == past20);
    (void)GETPORT(session, session.dropFiles.doorSysLines[1]);
  } catch (const ProgramEnd&) {
  }
  return 0;
}
