// The board's time limit for the call and the idle limit, from the drop file
// and the host settings.
#include "call/call_limits.h"

#include <algorithm>
#include <optional>
#include <string>

#include "system/system_services.h"

namespace verdax {

namespace {

constexpr int64_t kMinuteMs = 60 * 1000;

bool HasDigit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The result can lie before sessionStartMs but not after it. With no drop file read, or no
// modification time to be had, it is sessionStartMs itself.
int64_t CallStartMs(DoorSession& session) {
  const std::string& dropFile = session.dropFiles.readFrom;
  const std::optional<int64_t> written =
      dropFile.empty() ? std::nullopt : session.host.files.ModifiedSeconds(dropFile);
  if (!written) return session.sessionStartMs;
  const int64_t age = session.host.clock.EpochSeconds() - *written;
  if (age < 0 || age > kLongestDropFileAgeSeconds) return session.sessionStartMs;
  // A file 40 s old puts the start 40,000 ms before the door's own, so a caller given 600 s has
  // 560 s left from sessionStartMs.
  return session.sessionStartMs - age * 1000;
}

int64_t DropFileSecondsLeft(const DropFileLines& lines) {
  const int64_t seconds = ReadInt32(lines.doorSysLines[18]);
  if (seconds > 0) return seconds;
  const int64_t minutes = ReadInt32(lines.doorSysLines[19]);
  return minutes > 0 ? minutes * 60 : 0;
}

void SetCallLimits(DoorSession& session) {
  CallTime& time = session.terminal.callTime;
  const Environment& environment = session.host.environment;
  const bool timeLimitOff =
      UpperCase(TrimText(environment.Get("VERDAX_TIME_LIMIT").value_or(""))) == "OFF";
  const int64_t secondsLeft = timeLimitOff ? 0 : DropFileSecondsLeft(session.dropFiles);
  // The value -1 stands for no limit, here and in idleLimitMs.
  time.endMs = secondsLeft > 0 ? CallStartMs(session) + secondsLeft * 1000 : -1;
  time.endWarned = false;

  // Unset or without a number: the default, not "off".
  const std::string idleText = environment.Get("VERDAX_IDLE_MINUTES").value_or("");
  // A text without a digit, such as "off", takes the default and gives 5 * 60,000 = 300,000 ms.
  // Only a number can switch the limit off: "0" gives -1.
  const int64_t idleMinutes = HasDigit(idleText) ? ReadInt32(idleText) : kDefaultIdleMinutes;
  time.idleLimitMs = idleMinutes > 0 ? idleMinutes * kMinuteMs : -1;
}

}  // namespace verdax
