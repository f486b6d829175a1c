// VERDAX.CFG and the node files.
#pragma once

#include <string_view>

#include "session/door_session.h"

namespace verdax {

void LocateConfiguration(DoorSession& session);  // fatal when not found
void ReadConfiguration(DoorSession& session, std::string_view path);
void SelectNodeConfiguration(DoorSession& session);
// The ten settings from configLines.
void TakeSettings(DoorConfiguration& config);

}  // namespace verdax
