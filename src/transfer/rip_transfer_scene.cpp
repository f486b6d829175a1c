// The download's RIPscrip scene: fixed text, sent straight down the link.
#include "transfer/rip_transfer_scene.h"

#include <string>

namespace verdax {

namespace {

// The download's scene, each line followed by a line ending.
constexpr const char* kTransferScene[] = {
    "!|1K|*|w0108261210|W00|Y00000100|1BHN8W0200LC030F000F080700000F070000HN",
    "!|1U020300000000<><>|1BGT140200LC010F00080F0700000F070000GT|1U0H0A00000000<><>",
    "!|c01|Y07000400|@0T09Verdax +|c04|Y00000100",
    "!|1BHA6W0200LC020F00080F0000000F000000HA|1U091S00000000<><>|#|#|#",
};

}  // namespace

void SendRipTransferScene(Terminal& terminal) {
  const std::string& lineEnd = terminal.colours.lineEnd;
  std::string scene = lineEnd;
  for (const char* line : kTransferScene) scene += std::string(line) + lineEnd;
  SendToCaller(terminal, scene);
}

}  // namespace verdax
