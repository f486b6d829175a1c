// The RIPscrip selection screen, sent straight down the link.
#pragma once

#include <string_view>

#include "catalogue/catalogue.h"
#include "terminal/output.h"

namespace verdax {

void SendRipHeader(Terminal& terminal, std::string_view bbsName, std::string_view versionText);
void SendDescriptionButton(Terminal& terminal, std::string_view description, int entryNumber);
void SendNumberButton(Terminal& terminal, int entryNumber);
void SendMarkIndicator(Terminal& terminal, int entryNumber, bool forced);
void SendRipInfoButtons(Terminal& terminal, const FileInfo& info);

}  // namespace verdax
