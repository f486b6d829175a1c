// userlog.txt and the Wildcat activity log.
#pragma once

#include <string>
#include <string_view>

#include "session/door_session.h"

namespace verdax {

void LogDownloads(DoorSession& session, std::string_view listPath);
[[nodiscard]] std::string ActivityLogPath(const DoorConfiguration& config);

}  // namespace verdax
