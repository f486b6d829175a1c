// DOOR.SYS, USERINFO.DAT and the caller's identity.
#pragma once

#include <string>
#include <string_view>

#include "call/door_session.h"

namespace verdax {

inline constexpr int EXIT_EXTRA_MINUTES = 2;

// DOOR.SYS at path; without one, DOOR32.SYS beside it. Fatal when neither is
// there, or when DOOR32.SYS alone names no line that can serve. Beside a
// DOOR.SYS whose COM port has no setting, DOOR32.SYS's handle is the link.
void ReadDoorSys(DoorSession& session, std::string_view path);
void SplitCallerName(CallerRecord& caller);
void ReadUserInfo(DoorSession& session, std::string_view path);
[[nodiscard]] std::string GETPORT(DoorSession& session, std::string_view portLine);  // fatal when no port
void WriteBackUserInfo(DoorSession& session);

}  // namespace verdax
