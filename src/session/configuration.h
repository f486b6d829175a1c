// session/: how a call is set up and ended: VERDAX.CFG, the drop files, terminal detection,
// the opening, help and notice screens, the forced-file steps of a call and EndSession.
// VERDAX.CFG and the node files.
#pragma once

#include <string_view>

#include "call/door_session.h"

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
