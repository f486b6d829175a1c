// VERDAX.CFG and the node files.
#pragma once

#include <string_view>

#include "session/door_session.h"

namespace verdax {

inline constexpr int CONFIG_LINE_SLOTS = 20;

// The ten settings by their line in VERDAX.CFG (shared with vxsetup).
struct SettingName {
  int line;
  const char* name;
};
inline constexpr SettingName kSettingNames[] = {
    {1, "bbsType"},          {2, "dropFileDir"},     {3, "multiNode"},
    {4, "baudRate"},         {5, "irqSetting"},      {6, "portAddressSetting"},
    {7, "protocolProgram"},  {8, "sysopName"},       {9, "bbsName"},
    {10, "activityLogDir"},
};

void LocateConfiguration(DoorSession& session);  // fatal when not found
// Fills configLines (slots the file does not reach keep their text) and the
// settings; false, with nothing changed, when the file cannot be read.
bool ReadConfiguration(DoorSession& session, std::string_view path);
void SelectNodeConfiguration(DoorSession& session);
// The ten settings from configLines.
void TakeSettings(DoorConfiguration& config);

}  // namespace verdax
