// The RIPscrip query at the start of a call, and the refusal of callers
// whose terminal has neither ANSI nor RIP.
#include "session/detection.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "terminal/input.h"
#include "terminal/program_end.h"
#include "system/system_services.h"
#include "terminal/timing.h"

namespace verdax {

namespace {

constexpr const char kResetAndClear[] = "\x1b[00;37;40m\x0c";
constexpr const char kTesting[] = " ....testing for RIP compatibility....\n\r";
constexpr const char kRipQuery[] = "\x1b[!\n\r";
constexpr const char kRipOn[] = "\x1b[2!\n\r";
// The character set probe: one 3-byte UTF-8 character (U+28FF, whose bytes
// are no C1 controls for an 8-bit terminal) between CRs, a cursor-position
// request, and blanks over whatever it drew. A UTF-8 terminal moves one
// column, a CP437 one three.
constexpr const char kCharsetProbe[] = "\r\xe2\xa3\xbf\x1b[6n\r   \r";
constexpr int kUtf8ProbeColumn = 2;
constexpr int64_t kWindowMs = RIP_REPLY_WINDOW_SECONDS * 1000;

// Milliseconds until the rounded seconds reading reaches deadline (at least 1).
int64_t MsUntilReading(Clock& clock, int32_t deadline) {
  const LocalTime now = clock.Now();
  const double exact = now.hour * 3600.0 + now.minute * 60.0 + now.second + now.fraction;
  const double ms = std::ceil((deadline - 0.5 - exact) * 1000.0);
  return std::max<int64_t>(1, static_cast<int64_t>(ms));
}

constexpr const char* kRefusalTexts[] = {
    "  Verdax Does Not support ASCII interface.\n\r",
    "  Try calling with ANSI turned on, or even better yet,\n\r",
    "  download RIPTERM  AND RIP graphcic interface with\n\r",
    "  full mouse and active menu support!!!\n\r\n\r",
    "              ... hit Return ...",
};
constexpr int kEmptyLinesAfter[] = {1, 1, 1, 2, 0};

enum class CharsetSetting { kAuto, kCp437, kUtf8, kUnknown };

CharsetSetting ReadCharsetSetting(const Environment& environment) {
  const std::string value = UpperCase(environment.Get(CHARSET_SETTING).value_or(""));
  if (value.empty() || value == "AUTO") return CharsetSetting::kAuto;
  if (value == "CP437") return CharsetSetting::kCp437;
  if (value == "UTF8" || value == "UTF-8") return CharsetSetting::kUtf8;
  return CharsetSetting::kUnknown;
}

// The column of the last cursor-position report (ESC [ row ; column R) in
// the reply, 0 when there is none.
int ReportedColumn(std::string_view reply) {
  int column = 0;
  for (std::size_t at = reply.find("\x1b["); at != std::string_view::npos;
       at = reply.find("\x1b[", at + 1)) {
    std::size_t i = at + 2;
    auto digits = [&] {
      const std::size_t from = i;
      int value = 0;
      while (i < reply.size() && i - from < 4 && reply[i] >= '0' && reply[i] <= '9')
        value = value * 10 + (reply[i++] - '0');
      return i > from ? value : -1;
    };
    if (digits() < 0 || i >= reply.size() || reply[i++] != ';') continue;
    const int reported = digits();
    if (reported >= 0 && i < reply.size() && reply[i] == 'R') column = reported;
  }
  return column;
}

}  // namespace

void ChooseCallerCharset(DoorSession& session, bool probeSaysUtf8) {
  CharsetSetting setting = ReadCharsetSetting(session.host.environment);
  if (setting == CharsetSetting::kUnknown) {
    const std::string value = session.host.environment.Get(CHARSET_SETTING).value_or("");
    PrintLocalLine(session.terminal, std::string(" ") + CHARSET_SETTING + " " + value +
                                         " is not cp437, utf8 or auto: auto is used");
    setting = CharsetSetting::kAuto;
  }
  // A RIPscrip terminal draws the code page itself.
  const bool utf8 = session.caller.graphicsMode != "RIP" &&
                    (setting == CharsetSetting::kUtf8 ||
                     (setting == CharsetSetting::kAuto && probeSaysUtf8));
  session.callerLink.SetCharset(utf8 ? CallerCharset::kUtf8 : CallerCharset::kCp437);
}

bool DetectRipTerminal(DoorSession& session) {
  SerialLink& link = session.host.link;
  Clock& clock = session.host.clock;
  // The probe goes first: after the RIP query an xterm-style terminal is
  // still inside the unfinished ESC [ ! sequence and would swallow the
  // probe's character. Its answer waits in the link for the window below.
  const CharsetSetting setting = ReadCharsetSetting(session.host.environment);
  const bool probing = session.caller.graphicsMode != "RIP" &&
                       (setting == CharsetSetting::kAuto || setting == CharsetSetting::kUnknown);
  if (probing) link.SendText(kCharsetProbe);
  link.SendText(kResetAndClear);
  // No ESC [ 1 ! (RIP off) before the query: SyncTERM takes it as RIP off for
  // the rest of the call, and the ESC [ 2 ! below does not bring it back.
  link.SendText(kTesting);
  link.SendText(kRipQuery);

  // The window is measured on rounded seconds since midnight; the monotonic
  // bound ends it also when the reading falls back to 0 at midnight.
  const int32_t deadline = RoundedSecondsSinceMidnight(clock) + RIP_REPLY_WINDOW_SECONDS;
  const int64_t startMs = clock.MonotonicMs();
  std::string reply;
  for (;;) {
    const int32_t reading = RoundedSecondsSinceMidnight(clock);
    if (link.DataWaiting() != 0) reply.push_back(static_cast<char>(link.ReadByte()));
    if (reply.find("RIP") != std::string::npos) break;
    const int64_t leftMs = kWindowMs - (clock.MonotonicMs() - startMs);
    // A caller who is gone sends no reply: the window ends with the carrier.
    if (reading >= deadline || leftMs <= 0 || clock.CarrierGone())
      return probing && ReportedColumn(reply) == kUtf8ProbeColumn;
    if (link.DataWaiting() == 0) {
      clock.WaitFor(kWaitLink, std::min(leftMs, MsUntilReading(clock, deadline)));
    }
  }

  session.caller.graphicsMode = "RIP";
  BuildColourSet(session.terminal.colours);
  link.SendText(kRipOn);
  ShowStatusLine(session.terminal, session.caller.fullName, session.caller.securityLevelText,
                 session.caller.lastOnDate);
  return false;
}

void RefuseAsciiCaller(DoorSession& session) {
  Terminal& terminal = session.terminal;
  StartScreen(terminal);
  for (int i = 0; i < 3; ++i) PrintLocalLine(terminal, "");
  for (std::size_t i = 0; i < std::size(kRefusalTexts); ++i) {
    const bool last = i + 1 == std::size(kRefusalTexts);
    if (last)
      PrintLocal(terminal, kRefusalTexts[i]);  // the prompt for the answer
    else
      PrintLocalLine(terminal, kRefusalTexts[i]);
    SendNow(terminal, kRefusalTexts[i]);
    for (int n = 0; n < kEmptyLinesAfter[i]; ++n) PrintLocalLine(terminal, "");
  }
  (void)ReadLine(terminal);
  session.host.link.ClosePort();
  EndProgram("caller without graphics");
}

}  // namespace verdax
