/*
 * Composes, appends and takes apart call log lines, each holding a time, a node, a quoted caller
 * name and an event text. LogCallEvent draws the first three from the session, has CallLogLine
 * join them and appends the result to CALL_LOG_FILE. ParseCallLogLine reverses that layout and
 * depends on the cleaning done by LogSafe. Warnings raised before the caller is read wait in
 * session.heldWarnings. StartEvent and EndEvent only return event text and write nothing.
 */
#include "session/call_log.h"

#include <cstdio>

#include "session/node_lock.h"
#include "session/write_failures.h"
#include "terminal/system_services.h"

namespace verdax {

std::string IsoTime(const LocalTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return text;
}

// A line feed becomes '?' and a double quote an apostrophe, so a field can neither break the line
// nor end the quoted name early. Bytes from 0x80 up pass unchanged; the unsigned cast keeps them
// from counting as below 0x20 where char is signed.
std::string LogSafe(std::string_view text) {
  std::string safe;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      safe += '?';
    } else if (c == '"') {
      safe += '\'';
    } else {
      safe += c;
    }
  }
  return safe;
}

std::string CallLogLine(const LocalTime& time, std::string_view node, std::string_view caller,
                        std::string_view event) {
  return IsoTime(time) + " node " + LogSafe(node) + " \"" + LogSafe(caller) + "\" " +
         LogSafe(event) + "\n";
}

std::optional<CallLogEntry> ParseCallLogLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  CallLogEntry entry;
  const size_t timeEnd = line.find(' ');
  if (timeEnd == std::string_view::npos || !line.substr(timeEnd).starts_with(" node ")) {
    return std::nullopt;
  }
  entry.time = line.substr(0, timeEnd);
  // Six is the length of " node ", blanks included.
  line.remove_prefix(timeEnd + 6);
  const size_t nodeEnd = line.find(" \"");
  if (nodeEnd == std::string_view::npos) return std::nullopt;
  entry.node = line.substr(0, nodeEnd);
  line.remove_prefix(nodeEnd + 2);
  // LogSafe leaves no double quote inside the name, so the first one followed by a blank closes
  // it, even when the name is empty.
  const size_t callerEnd = line.find("\" ");
  if (callerEnd == std::string_view::npos) return std::nullopt;
  entry.caller = line.substr(0, callerEnd);
  entry.event = line.substr(callerEnd + 2);
  return entry;
}

bool AppendCallEvent(DoorSession& session, std::string_view event) {
  const std::string line = CallLogLine(session.host.clock.Now(), NodeName(session),
                                       session.caller.fullName, event);
  return AppendWhole(session.host.files, CALL_LOG_FILE, line);
}

void LogCallEvent(DoorSession& session, std::string_view event) {
  if (AppendCallEvent(session, event)) return;
  // Not through the usual report: that logs the failure here again.
  ReportWriteFailureOnly(session, ShownPath(session.host.files, CALL_LOG_FILE),
                         session.host.files.FailureReason());
}

// Reason "caller idle" with detail "5 min" gives "end idle: 5 min"; a reason outside the table is
// used word for word.
std::string EndEvent(std::string_view reason, std::string_view detail) {
  const std::string tail = detail.empty() ? std::string() : ": " + std::string(TrimText(detail));
  struct Named {
    std::string_view reason, event;
  };
  static constexpr Named kNamed[] = {
      {"caller quit", "quit"},
      {"carrier lost", "hang-up"},
      {"time limit reached", "time-out"},
      {"caller idle", "idle"},
  };
  for (const Named& named : kNamed)
    if (reason == named.reason) return "end " + std::string(named.event) + tail;
  return "end " + std::string(reason) + tail;
}

void LogWarning(DoorSession& session, std::string_view text) {
  session.heldWarnings.emplace_back(TrimText(text));
  if (session.callerRead) LogHeldWarnings(session);
}

void LogHeldWarnings(DoorSession& session) {
  // The list is taken out first, so a warning added during the loop lands in the session's list
  // and not in the one being walked. With no board known, the warnings taken are dropped.
  std::vector<std::string> warnings = std::move(session.heldWarnings);
  session.heldWarnings.clear();
  if (!session.boardKnown) return;
  for (const std::string& warning : warnings) LogCallEvent(session, "warning " + warning);
}

std::string StartEvent(const DoorSession& session) {
  const std::string& mode = session.caller.graphicsMode;
  const std::string terminal = mode == "RIP" ? "RIP" : mode == "GR" ? "ANSI"
                               : mode == "NG" ? "none" : "unknown";
  const bool utf8 = session.callerLink.Charset() == CallerCharset::kUtf8;
  return "start terminal=" + terminal + " charset=" + (utf8 ? "utf8" : "cp437");
}

}  // namespace verdax
