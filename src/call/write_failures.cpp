/*
 * Makes a failed write lasting: a stamped line goes to standard error and to the error log, and
 * session.writeFailures gathers the count and file names for the summary at the end of the run.
 * ReportWriteFailure also adds a call log event; ReportWriteFailureOnly leaves that out, so a
 * failure of the call log is not sent back to the same log.
 */
#include "call/write_failures.h"

#include "call/call_log.h"

#include <cstdio>
#include <string>

namespace verdax {

namespace {

std::string TimeStamp(Clock& clock) {
  const LocalTime now = clock.Now();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month,
                now.day, now.hour, now.minute, now.second);
  return text;
}

}  // namespace

void ReportWriteFailure(DoorSession& session, std::string_view file, std::string_view reason) {
  // Reported first, so the failure is on standard error before the call log is tried.
  ReportWriteFailureOnly(session, file, reason);
  // On a full disk this line fails too: standard error has the report already.
  (void)AppendCallEvent(session, "write failed " + std::string(file) + ": " +
                                     std::string(reason.empty() ? "unknown error" : reason));
}

void ReportWriteFailureOnly(DoorSession& session, std::string_view file, std::string_view reason) {
  const std::string line = TimeStamp(session.host.clock) + " verdax: cannot write " +
                           std::string(file) + ": " +
                           std::string(reason.empty() ? "unknown error" : reason);
  session.host.console.ReportToStandardError(line);
  WriteFailures& failures = session.writeFailures;
  ++failures.count;
  if (failures.files.find(std::string(file)) == std::string::npos)
    failures.files += (failures.files.empty() ? "" : ", ") + std::string(file);
  // The log itself may be on the disk that is full: standard error has the line.
  if (!AppendWhole(session.host.files, ERROR_LOG_FILE, line + "\r\n", true))
    failures.errorLogFailed = true;
}

// One failed append to the error log sets errorLogFailed for the rest of the run, and the summary
// then points to standard error instead of a file that lacks a line.
std::string WriteFailureSummary(const DoorSession& session) {
  const WriteFailures& failures = session.writeFailures;
  if (failures.count == 0) return {};
  return "verdax: " + std::to_string(failures.count) + " write(s) failed in this run (" +
         failures.files + "); " +
         (failures.errorLogFailed ? "see the lines above"
                                  : "each is in " + std::string(ERROR_LOG_FILE));
}

}  // namespace verdax
