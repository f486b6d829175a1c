// The node this call runs on, and the lock that keeps a second door off it.
#pragma once

#include <string>

#include "call/door_session.h"

namespace verdax {

// The node's name: in multi-node mode the one the node file was chosen by
// (WCNODEID on Wildcat, else the command line), otherwise DOOR.SYS line 4;
// letters and digits only, "1" when none is given.
[[nodiscard]] std::string NodeName(const DoorSession& session);
// The node's lock file in the board directory, "verdax-node<N>.lock".
[[nodiscard]] std::string NodeLockFile(const DoorSession& session);
// Takes the node's lock for the rest of the call. One that cannot be made
// in the board directory is reported, and the lock is held in this user's
// runtime directory instead (where the node's other files then go), or,
// where that cannot be had either, the call goes on without one (""). A node
// another running door holds is reported on the local screen and standard
// error, and what holds it is returned: the door tells its caller and ends.
[[nodiscard]] std::string TakeNodeLock(DoorSession& session);
// A node file that cannot be used, on the local screen, standard error and
// in verdax.log: " Can't use PATH: REASON - CONSEQUENCE".
void ReportNodeFile(DoorSession& session, const std::string& path, const std::string& reason,
                    std::string_view consequence);

}  // namespace verdax
