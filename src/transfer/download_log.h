// userlog.txt and the Wildcat activity log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "call/door_session.h"

namespace verdax {

// names: the batch's catalogue names (trimmed), in list order.
void LogDownloads(DoorSession& session, const std::vector<std::string>& names);
[[nodiscard]] std::string ActivityLogPath(const DoorConfiguration& config);

}  // namespace verdax
