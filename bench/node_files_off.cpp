// The door with its node status and shared screen off, for the benchmark of
// what they cost: the three calls that make, update and remove them do
// nothing; everything else of node_status.cpp (and of the door) is its own.
// Linked before the call library, this object stands in for its member.
#define StartNodeStatus StartNodeStatusOn
#define ShowNodeDoing ShowNodeDoingOn
#define EndNodeStatus EndNodeStatusOn
#include "call/node_status.cpp"
#undef StartNodeStatus
#undef ShowNodeDoing
#undef EndNodeStatus

namespace verdax {

void StartNodeStatus(DoorSession&) {}
void ShowNodeDoing(DoorSession&, std::string_view, bool) {}
void EndNodeStatus(DoorSession&) {}

}  // namespace verdax
