/*
 * Keeps one small text record per node, telling another process who is in the door and what they
 * are doing, and reads such a record back. StartNodeStatus fills session.nodeView with what stays
 * the same for the call; ShowNodeDoing adds what changes, encodes the whole and rewrites the file;
 * EndNodeStatus drops it. Start has to come first, because ShowNodeDoing returns at once until
 * nodeView.started is set. On the reading side DecodeNodeStatus checks the sum before it parses,
 * and MinutesLeftAt works out the time left from the decoded record.
 */
#include "call/node_status.h"

#include <cstdio>

#include "platform/local_time.h"
#include "platform/node_files.h"
#include "call/call_log.h"
#include "call/node_lock.h"
#include "terminal/call_time.h"
#include "system/system_services.h"

namespace verdax {

namespace {

// The first line of the record has to equal this exactly, or DecodeNodeStatus gives nothing; a
// changed format needs a changed text here.
constexpr std::string_view kMagic = "verdax-status 1";
constexpr int64_t kProgressEveryMs = 250;
constexpr std::string_view kSumKey = "sum ";

// FNV-1a of the lines above it, as 8 hex digits.
std::string SumOf(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (const char c : text) {
    // Through unsigned char, since a plain char above 127 may be negative and would then flip the
    // upper bits of the hash too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  // Eight digits and the closing NUL.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  return hex;
}

// Digits only: "42" gives 42, while "", "-1" and "4 2" all give -1, which the decoder turns into 0
// or takes as unknown.
int64_t NumberOf(std::string_view text) {
  int64_t value = 0;
  bool any = false;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    any = true;
  }
  return any ? value : -1;
}

}  // namespace

// The node goes into the name as it stands; NodeName has already cut it to letters and digits, so
// it cannot hold a path separator.
std::string NodeStatusFile(std::string_view node) {
  return "verdax-node" + std::string(node) + ".status";
}

std::string NodeScreenFile(std::string_view node) {
  return "verdax-node" + std::string(node) + ".screen";
}

// Text from outside goes through LogSafe, so a line break in a caller's name becomes "?" and
// cannot start a field line of its own.
std::string EncodeNodeStatus(const NodeStatusRecord& record) {
  std::string text(kMagic);
  text += "\npid " + std::to_string(record.process.pid);
  text += "\nstarted " + std::to_string(record.process.startTicks);
  text += "\nnode " + LogSafe(record.node, kLongestLoggedName);
  text += "\ncaller " + LogSafe(record.caller, kLongestLoggedName);
  text += "\nlevel " + std::to_string(record.level);
  text += "\nsince " + LogSafe(record.since);
  text += "\nends " + std::to_string(record.endsAt);
  text += "\ndoing " + LogSafe(record.doing, kLongestLoggedEvent);
  text += "\nleft " + std::to_string(record.leftMs);
  text += "\nclock " + std::to_string(record.clockMs);
  text += "\nboot " + LogSafe(record.boot);
  text += "\n";
  // The sum covers the text up to and including the line end before "sum "; DecodeNodeStatus has
  // to hash exactly the same span. The padding comes after it and is not summed.
  text += std::string(kSumKey) + SumOf(text) + "\n";
  // One length whatever it says, so the door rewrites it in place and the
  // file never has an old tail.
  if (text.size() < kNodeStatusBytes) text += std::string(kNodeStatusBytes - text.size() - 1, ' ') + "\n";
  return text;
}

std::optional<NodeStatusRecord> DecodeNodeStatus(std::string_view bytes) {
  // Read as the door rewrote it: the sum tells a whole file from half of two.
  const size_t sumAt = bytes.rfind(std::string("\n") + std::string(kSumKey));
  if (sumAt != std::string_view::npos) {
    const std::string_view sum = bytes.substr(sumAt + 1 + kSumKey.size(), 8);
    if (sum != SumOf(bytes.substr(0, sumAt + 1))) return std::nullopt;
    // Cuts off the sum line and the padding, so the loop below meets field lines only.
    bytes = bytes.substr(0, sumAt + 1);
  }
  // One line a field: "key value".
  auto nextLine = [&bytes]() -> std::optional<std::string_view> {
    if (bytes.empty()) return std::nullopt;
    const size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    // A last line without its LF is still returned, and the view is then empty, which ends the
    // loop.
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    return line;
  };
  if (nextLine() != kMagic) return std::nullopt;
  NodeStatusRecord record;
  bool havePid = false, haveNode = false;
  while (const std::optional<std::string_view> line = nextLine()) {
    // Split at the first blank only: "caller ANN CALLER" keeps "ANN CALLER" whole. A line with no
    // blank is a key with an empty value.
    const size_t blank = line->find(' ');
    const std::string_view key = line->substr(0, blank);
    const std::string value(blank == std::string_view::npos ? "" : line->substr(blank + 1));
    if (key == "pid") {
      record.process.pid = NumberOf(value);
      havePid = record.process.pid > 0;
    } else if (key == "started") {
      record.process.startTicks = std::max<int64_t>(0, NumberOf(value));
    } else if (key == "node") {
      record.node = value;
      haveNode = !value.empty();
    } else if (key == "caller") {
      record.caller = value;
    } else if (key == "level") {
      record.level = static_cast<int>(std::max<int64_t>(0, NumberOf(value)));
    } else if (key == "since") {
      record.since = value;
    } else if (key == "ends") {
      record.endsAt = std::max<int64_t>(0, NumberOf(value));
    } else if (key == "doing") {
      record.doing = value;
    } else if (key == "left") {
      record.leftMs = value == "-1" ? -1 : NumberOf(value);
    } else if (key == "clock") {
      record.clockMs = std::max<int64_t>(0, NumberOf(value));
    } else if (key == "boot") {
      record.boot = value;
    }
  }
  // Only the process and the node are required; other absent fields keep their defaults, and
  // unknown keys are passed over.
  if (!havePid || !haveNode) return std::nullopt;
  return record;
}

// Monotonic readings compare only within one boot, hence the match on boot. With 600000 ms left at
// clock 5000, asking at 65000 hands 540000 ms to MinutesLeft.
int64_t MinutesLeftAt(const NodeStatusRecord& record, std::string_view boot, int64_t nowMs) {
  if (record.leftMs < 0 || record.boot.empty() || record.boot != boot) return -1;
  // Rounded as the door's status line rounds them.
  return MinutesLeft(record.leftMs - std::max<int64_t>(0, nowMs - record.clockMs));
}

// Unknown parts are left out: file 2 of 3 with 512 bytes, size -1 and cps 0 gives "transfer: file
// 2 of 3, 512 bytes". A fileNumber of 0 gives just "transfer: 3 files".
std::string TransferDoing(int fileNumber, int fileCount, int64_t bytes, int64_t size, int64_t cps) {
  std::string text = "transfer";
  if (fileNumber <= 0) return text + ": " + std::to_string(fileCount) + " files";
  text += ": file " + std::to_string(fileNumber) + " of " + std::to_string(fileCount);
  text += ", " + std::to_string(bytes);
  if (size >= 0) text += " of " + std::to_string(size);
  text += " bytes";
  if (cps > 0) text += ", " + std::to_string(cps) + " cps";
  return text;
}

void StartNodeStatus(DoorSession& session) {
  NodeView& view = session.nodeView;
  Host& host = session.host;
  FileServices& files = host.files;
  view.node = NodeName(session);
  const LocalTime now = host.clock.Now();
  view.since = IsoTime(now);
  // The call's time limit as the input waits keep it, as a time of day.
  const int64_t endMs = session.terminal.callTime.endMs;
  // The 999 rounds up to whole seconds: 1500 ms left counts as 2. A negative endMs means no limit,
  // stored as 0.
  view.endsAt =
      endMs < 0 ? 0 : EpochSecondsOf(now) + (endMs - host.clock.MonotonicMs() + 999) / 1000;
  view.started = true;
  // TakeNodeLock has set the directory if it got the lock; otherwise the files go where the lock
  // file would have been.
  if (view.directory.empty()) view.directory = DirectoryOf(files.HostPath(NodeLockFile(session)));
  // Found once: a write then costs no lookup of the name, no read of /proc.
  view.statusPath = view.directory + "/" + NodeStatusFile(view.node);
  view.process = OwnProcess();
  view.boot = HostBootId();
  const std::string screenPath = view.directory + "/" + NodeScreenFile(view.node);
  if (const std::string problem = files.NodeFileProblem(view.statusPath); !problem.empty()) {
    ReportNodeFile(session, view.statusPath, problem, "this call's status is not written there");
    view.statusPath.clear();
  }
  view.status.reset();
  if (const std::string problem = files.NodeFileProblem(screenPath); !problem.empty()) {
    ReportNodeFile(session, screenPath, problem, "this call's screen is not shared there");
  } else {
    host.console.ShareScreen(screenPath);
  }
  ShowNodeDoing(session, "opening");
}

void ShowNodeDoing(DoorSession& session, std::string_view doing, bool progress) {
  NodeView& view = session.nodeView;
  if (!view.started || doing == view.doing) return;
  const int64_t now = session.host.clock.MonotonicMs();
  // A skipped update leaves view.doing alone, so the next one still counts as a change: after a
  // write at 1000, 1200 is skipped and 1250 written. State changes without progress are not held
  // back.
  if (progress && now - view.writtenMs < kProgressEveryMs) return;
  view.doing = doing;
  view.writtenMs = now;
  if (view.statusPath.empty()) return;
  NodeStatusRecord record;
  record.process = view.process;
  record.node = view.node;
  record.caller = session.caller.fullName;
  record.level = session.caller.securityLevel;
  record.since = view.since;
  record.endsAt = view.endsAt;
  record.doing = view.doing;
  const int64_t endMs = session.terminal.callTime.endMs;
  // Held at 0 once time has run out, because -1 stands for no limit.
  record.leftMs = endMs < 0 ? -1 : std::max<int64_t>(0, endMs - now);
  record.clockMs = now;
  record.boot = view.boot;
  // Not a write failure worth a report each time: who then shows nothing
  // for this node (or its last state), and the call goes on.
  const std::string bytes = EncodeNodeStatus(record);
  // The first write, or a failed rewrite, makes the file anew; if that yields no file, the next
  // change tries again.
  if (!view.status || !view.status->Rewrite(bytes)) {
    view.status = session.host.files.CreateNodeFile(view.statusPath, bytes);
  }
}

void EndNodeStatus(DoorSession& session) {
  NodeView& view = session.nodeView;
  // A second call does nothing, so several ways out of the call may each end the status.
  if (!view.started) return;
  view.started = false;
  view.status.reset();  // removed, while it is still the door's own
  session.host.console.ShareScreen("");
  // A later start writes its state afresh, where the lock still holds.
  std::string directory = std::move(view.directory);
  // Clearing doing and writtenMs lets the "opening" of a later start be written; the directory is
  // kept because it came with the lock.
  view = NodeView{};
  view.directory = std::move(directory);
}

}  // namespace verdax
