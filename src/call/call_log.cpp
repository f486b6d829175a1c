/*
 * Builds the one-line entries of the call log, appends them for a session and parses such a line
 * back into its parts. An event goes through AppendCallEvent to CallLogLine, which cleans each
 * text with LogSafe so that the separators the parser searches for stay unambiguous. Warnings take
 * a detour: they wait in the session until the caller has been read, then go out as ordinary
 * events. A failed append is reported by LogCallEvent, while AppendCallEvent only returns false.
 */
#include "call/call_log.h"

#include <cstdio>

#include "call/node_lock.h"
#include "call/write_failures.h"
#include "system/system_services.h"

namespace verdax {

// The text holds no space, which ParseCallLogLine relies on: it takes the first space as the end
// of the time.
std::string IsoTime(const LocalTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return text;
}

namespace {

// The length of a UTF-8 sequence a terminal would obey or reorder by: a C1
// control (U+0080..U+009F) or a bidirectional mark, override or isolate
// (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069); 0 for any other.
size_t ObeyedSequence(std::string_view text, size_t at) {
  // Past the end this yields 0, which matches none of the tests below, so a sequence cut short at
  // the end of the text gives 0.
  const auto byte = [&](size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return 2;
  if (byte(0) == 0xD8 && byte(1) == 0x9C) return 2;
  if (byte(0) == 0xE2 && byte(1) == 0x80 &&
      (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE))) {
    return 3;
  }
  if (byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) return 3;
  return 0;
}

bool Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes of a well-formed UTF-8 sequence at text[at]; 0 for none.
size_t Utf8Length(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // C0 and C1 could lead only overlong forms, and F5 upward would pass U+10FFFF, so these get
  // length 0, as does a continuation byte with no lead.
  const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if (!Continuation(static_cast<unsigned char>(text[at + i]))) return 0;
  return length;
}

}  // namespace

// The limit counts characters, not bytes: C3 A9 is copied as two bytes but uses up one of longest.
// Each branch moves at to the last byte it consumed, and the loop's own step goes past it.
std::string LogSafe(std::string_view text, size_t longest) {
  std::string safe;
  size_t characters = 0;
  for (size_t at = 0; at < text.size() && characters < longest; ++at, ++characters) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    // This test must come before Utf8Length: C2 85 is valid UTF-8 too and would otherwise be
    // copied unchanged.
    if (const size_t obeyed = ObeyedSequence(text, at)) {
      safe += '?';
      at += obeyed - 1;
    } else if (const size_t length = byte >= 0x80 ? Utf8Length(text, at) : 0) {
      safe.append(text.substr(at, length));
      at += length - 1;
    } else if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte <= 0x9F)) {
      // A raw C1 byte (a CP437 letter in a DOS name) is CSI or OSC to an
      // eight-bit terminal.
      safe += '?';
    } else if (c == '"') {
      // A double quote closes the caller's name in the log line, so one inside a name would end
      // that field early for ParseCallLogLine.
      safe += '\'';
    } else {
      safe += c;
    }
  }
  return safe;
}

std::string CallLogLine(const LocalTime& time, std::string_view node, std::string_view caller,
                        std::string_view event) {
  // A line break inside any of the texts becomes "?" in LogSafe, so one event stays one line.
  return IsoTime(time) + " node " + LogSafe(node) + " \"" + LogSafe(caller, kLongestLoggedName) +
         "\" " + LogSafe(event, kLongestLoggedEvent) + "\n";
}

std::optional<CallLogEntry> ParseCallLogLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  CallLogEntry entry;
  const size_t timeEnd = line.find(' ');
  if (timeEnd == std::string_view::npos || !line.substr(timeEnd).starts_with(" node ")) {
    return std::nullopt;
  }
  entry.time = line.substr(0, timeEnd);
  // The 6 is the length of " node ", and the 2s below skip a space and a quote. From
  // 2024-01-02T03:04:05 node 1 "Ann Lee" end quit come the node 1, the caller Ann Lee and the
  // event end quit. A missing separator gives nullopt.
  line.remove_prefix(timeEnd + 6);
  const size_t nodeEnd = line.find(" \"");
  if (nodeEnd == std::string_view::npos) return std::nullopt;
  entry.node = line.substr(0, nodeEnd);
  line.remove_prefix(nodeEnd + 2);
  const size_t callerEnd = line.find("\" ");
  if (callerEnd == std::string_view::npos) return std::nullopt;
  entry.caller = line.substr(0, callerEnd);
  entry.event = line.substr(callerEnd + 2);
  return entry;
}

bool AppendCallEvent(DoorSession& session, std::string_view event) {
  const std::string line = CallLogLine(session.host.clock.Now(), NodeName(session),
                                       session.caller.fullName, event);
  return AppendWhole(session.host.files, CALL_LOG_FILE, line, true);
}

void LogCallEvent(DoorSession& session, std::string_view event) {
  if (AppendCallEvent(session, event)) return;
  // Not through the usual report: that logs the failure here again.
  ReportWriteFailureOnly(session, ShownPath(session.host.files, CALL_LOG_FILE),
                         session.host.files.FailureReason());
}

// The reason "caller idle" with the detail "5 minutes" gives "end idle: 5 minutes". A reason not
// in the table is logged in its own words, and an empty detail adds no colon.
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
  // Queued even when it can be written at once, so that warnings held earlier are logged before
  // this one.
  session.heldWarnings.emplace_back(TrimText(text));
  if (session.callerRead) LogHeldWarnings(session);
}

void LogHeldWarnings(DoorSession& session) {
  // The list is emptied before anything is written, so a warning added during the loop joins a
  // fresh list instead of changing the one being walked. When the board is not known, the held
  // warnings are dropped.
  std::vector<std::string> warnings = std::move(session.heldWarnings);
  session.heldWarnings.clear();
  if (!session.boardKnown) return;
  for (const std::string& warning : warnings) LogCallEvent(session, "warning " + warning);
}

std::string StartEvent(const DoorSession& session) {
  const std::string& mode = session.caller.graphicsMode;
  // Any other mode, an empty one included, is logged as "unknown". The mode "GR" without UTF-8
  // gives "start terminal=ANSI charset=cp437".
  const std::string terminal = mode == "RIP" ? "RIP" : mode == "GR" ? "ANSI"
                               : mode == "NG" ? "none" : "unknown";
  const bool utf8 = session.callerLink.Charset() == CallerCharset::kUtf8;
  return "start terminal=" + terminal + " charset=" + (utf8 ? "utf8" : "cp437");
}

}  // namespace verdax
