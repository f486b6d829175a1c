// The confirmation list shown before the protocol program runs.
#pragma once

#include <string>
#include <vector>

#include "call/door_session.h"

namespace verdax {

// names: the batch's catalogue names (trimmed), in list order.
void ShowTransferList(DoorSession& session, const std::vector<std::string>& names);

}  // namespace verdax
