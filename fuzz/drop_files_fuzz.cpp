// DOOR.SYS (or, when the first byte is odd, DOOR32.SYS) and USERINFO.DAT as
// any bytes: read, the caller's name split, the port found, the used minutes
// written back and read again.
#include "fuzz_input.h"
#include "session/drop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace verdax;
  fuzz::FuzzSession run;
  DoorSession& session = run.session;
  const bool door32 = size > 0 && (data[0] & 1) != 0;
  run.Write(door32 ? "DOOR32.SYS" : "DOOR.SYS", fuzz::AsText(data, size));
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
    // DOOR32.SYS always gives a port: COM0: or COM1:.
    const std::string port = GETPORT(session, session.dropFiles.doorSysLines[1]);
    if (door32) fuzz::Require(port == "0" || port == "1");
  } catch (const ProgramEnd&) {
  }
  return 0;
}
