// transfer/: download execution, the confirmation list, the logs, the RIP transfer scene.
// Downloads: the transfer list, the protocol program and the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "call/door_session.h"

namespace verdax {

void RunDownload(DoorSession& session);
class TransferProgress;
// With a progress, the program's reports of each file are gathered there and
// shown in the node's status (fileCount files in the batch). A program that
// moves no byte for VERDAX_STALL_SECONDS (default 60) is ended; stalled says so.
[[nodiscard]] int16_t TRANSFUN(DoorSession& session, std::string_view program,
                               std::string_view portOption, std::string_view listArgument,
                               TransferProgress* progress = nullptr, int fileCount = 0,
                               bool* stalled = nullptr);
void CheckProtocolProgram(DoorSession& session);
[[nodiscard]] std::string BuildPortOption(const DoorSession& session);
// Host path of this run's tosend.lst (in the run's private directory).
[[nodiscard]] std::string TransferListPath(DoorSession& session);

}  // namespace verdax
