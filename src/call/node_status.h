// The node's status file in the board directory (verdax-node<N>.status),
// for vxsetup who: who is in the door on this node and what they do. It is
// replaced whole when that changes (at most a few times a second during a
// transfer) and removed at every end of the call; the local screen is kept
// beside it (verdax-node<N>.screen) for vxsetup spy. Both go where the
// node's lock holds: the board directory, or this user's runtime directory
// when the lock cannot be made there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process_identity.h"
#include "call/door_session.h"

namespace verdax {

struct NodeStatusRecord {
  ProcessIdentity process;
  std::string node, caller;
  int level = 0;
  std::string since;   // when the call began, "2026-12-26T04:30:12"
  int64_t endsAt = 0;  // when its time runs out, in seconds since the epoch; 0 unknown
  std::string doing;   // "opening", "page 2", "notice", "help", "transfer: file 1 of 3, ..."
  // The time left as the door counts it, proof against a step of the wall
  // clock: leftMs when written, at clockMs of the monotonic clock of boot.
  int64_t leftMs = -1;  // -1 unknown (no limit)
  int64_t clockMs = 0;
  std::string boot;
};

// The whole minutes left (rounded up, as the door's status line shows them)
// at nowMs of the monotonic clock of this boot; -1 when not known here.
[[nodiscard]] int64_t MinutesLeftAt(const NodeStatusRecord& record, std::string_view boot,
                                    int64_t nowMs);

// The status file's length (padded): rewritten in place, it never keeps an old tail.
inline constexpr std::size_t kNodeStatusBytes = 2048;

[[nodiscard]] std::string NodeStatusFile(std::string_view node);
[[nodiscard]] std::string NodeScreenFile(std::string_view node);
[[nodiscard]] std::string EncodeNodeStatus(const NodeStatusRecord& record);
// Nothing for a file of another form, or one read half-way through a rewrite
// (its sum does not match).
[[nodiscard]] std::optional<NodeStatusRecord> DecodeNodeStatus(std::string_view bytes);
// "transfer: file 2 of 3, 512 of 900 bytes, 9000 cps" (the parts known).
[[nodiscard]] std::string TransferDoing(int fileNumber, int fileCount, int64_t bytes,
                                        int64_t size, int64_t cps);

// From the moment the caller is known: the status file and the shared screen.
void StartNodeStatus(DoorSession& session);
// What the caller does now; written when it changed. A progress update is
// written at most four times a second (the next one, or the state after the
// transfer, follows soon).
void ShowNodeDoing(DoorSession& session, std::string_view doing, bool progress = false);
// At every end of the call: both files removed.
void EndNodeStatus(DoorSession& session);

}  // namespace verdax
