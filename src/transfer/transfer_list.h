// The confirmation list shown before the protocol program runs.
#pragma once

#include <string_view>

#include "session/door_session.h"

namespace verdax {

void ShowTransferList(DoorSession& session, std::string_view listPath);

}  // namespace verdax
