// The orderly end after the quit command.
#include "session/end_session.h"

#include "session/drop_files.h"
#include "session/forced_steps.h"
#include "terminal/keyboard_lamps.h"
#include "terminal/program_end.h"
#include "system/system_services.h"

namespace verdax {

// WriteBackUserInfo adds the whole call to minutesUsed on every run, so this must run only once:
// 10 minutes used and a 30-minute call give 42.
void EndSession(DoorSession& session, std::string_view reason) {
  Host& host = session.host;
  Terminal& terminal = session.terminal;
  if (session.forced.forcedActive) WriteForcedRecord(session);
  ClearBothScreens(terminal, 0);
  PrintLocalLine(terminal, "fininshed");
  // -1 means the lamp was on; any other value turns it off.
  if (session.savedNumLock == -1) {
    NumLockOn(host);
  } else {
    NumLockOff(host);
  }
  CapsLockOff(host);
  if (UpperCase(session.config.bbsType) == "WILDCAT") WriteBackUserInfo(session);
  if (terminal.ripMode) {
    // A RIPscrip command starts a line, hence lineEnd before the "!".
    host.link.SendText(terminal.colours.lineEnd + "!|*");
  } else {
    host.link.SendText(terminal.colours.lineEnd);
    ClearBothScreens(terminal, 0);
  }
  host.link.ClosePort();
  EndProgram(std::string(reason));
}

}  // namespace verdax
