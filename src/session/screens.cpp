// The door's own opening and help screens. They are stored scrambled and are
// unscrambled in memory only, so a crash or a second node showing the same
// file at the same moment can never leave it plain or garbled on disk.
#include "session/screens.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>

#include "call/call_log.h"
#include "session/detection.h"
#include "terminal/text_lines.h"
#include "terminal/input.h"
#include "terminal/scrambler.h"
#include "system/system_services.h"
#include "terminal/timing.h"

namespace verdax {

namespace {

constexpr const char kRipReset[] = "!|*";

// Callers ask this before ShowScrambledScreen, which returns without a word when it cannot read
// the file; skipping the check would leave a missing screen unreported on the local screen and in
// the log.
bool Exists(DoorSession& session, std::string_view fileName) {
  return session.host.files.FileExists(fileName) != 0;
}

// The bytes read are moved into ScrambleBytes, so the change happens to this copy alone. nullopt
// means the read failed, and callers must test for it before using the text.
std::optional<std::string> Unscrambled(DoorSession& session, std::string_view fileName) {
  std::optional<std::string> bytes = session.host.files.ReadWholeFile(fileName);
  if (!bytes) return std::nullopt;
  return ScrambleBytes(std::move(*bytes), ScreenFileKey());
}

// A RIPscrip command line starts with "!" in the first column, so a line end goes out ahead of the
// command as well as after it; the text that follows then starts on a fresh line.
void SendRipReset(DoorSession& session) {
  const std::string& lineEnd = session.terminal.colours.lineEnd;
  SendNow(session.terminal, lineEnd + kRipReset + lineEnd);
}

// The log gets the host path, which tells where the file was looked for, while the local screen
// messages print the file name as the session holds it.
void LogMissingScreen(DoorSession& session, std::string_view label, std::string_view fileName) {
  LogWarning(session, "screen not found: " + session.host.files.HostPath(fileName) + " (" +
                          std::string(label) + "); vxsetup screens build makes the door's screens");
}

// What the sysop sees while a RIP caller gets a screen whose ANSI twin is missing.
void ShowMissingLocalCopy(DoorSession& session, std::string_view label, std::string_view fileName) {
  Terminal& terminal = session.terminal;
  SetLocalColour(terminal, kPcLightRed);
  PrintLocalLine(terminal, "");
  PrintLocalLine(terminal, std::string(" Can't find ") + std::string(label) + " " +
                               std::string(fileName) + " file!");
  LogMissingScreen(session, label, fileName);
  // White returns here so that the red marks just the missing file and not the hint below it.
  SetLocalColour(terminal, kPcWhite);
  PrintLocalLine(terminal, "");
  PrintLocalLine(terminal, " Hit return or wait for user to hit return. Caller is getting");
  PrintLocalLine(terminal, " a nice RIP screen. Stand by.....");
  PrintLocalLine(terminal, "");
  PlayTune(session.host, kMissingFileTune);
  Pause(session.host, 1);
}

// Leaves the local colour at light red. Both functions that call this go on to ShowTitleNotice,
// which ends by setting the normal colour again.
void ShowMissingMessage(DoorSession& session, std::string_view label, std::string_view fileName) {
  SetLocalColour(session.terminal, kPcLightRed);
  PrintLocalLine(session.terminal, std::string(" Can't find ") + std::string(label) + " " +
                                       std::string(fileName) + " file!");
  LogMissingScreen(session, label, fileName);
}

// A missing screen for an ANSI caller: the message, the tune, the title notice, a pause.
void ReportMissingAnsiScreen(DoorSession& session, std::string_view label,
                             std::string_view fileName) {
  ShowMissingMessage(session, label, fileName);
  PlayTune(session.host, kMissingFileTune);
  ShowTitleNotice(session);
  Pause(session.host, 1);
}

// A missing screen for a RIP caller: the title notice comes before the tune.
void ReportMissingRipScreen(DoorSession& session, std::string_view label,
                            std::string_view fileName) {
  ShowMissingMessage(session, label, fileName);
  ShowTitleNotice(session);
  PlayTune(session.host, kMissingFileTune);
  Pause(session.host, 1);
}

// What the sysop sees of a RIP caller's screen: its ANSI twin, or why not.
void ShowLocalCopy(DoorSession& session, std::string_view label, std::string_view fileName) {
  // The caller has had the RIP side by now, so the twin is shown with toCaller false and locally
  // true; sending it would put ANSI text into the RIP scene.
  if (!Exists(session, fileName))
    ShowMissingLocalCopy(session, label, fileName);
  else
    ShowScrambledScreen(session, fileName, false, true);
}

void ShowTitleLine(Terminal& terminal, std::string_view text, int row) {
  SetLocalColour(terminal, kPcLightCyan);
  // Centres the text on 80 columns: "Verdax." has 7 characters, so (80 - 7) / 2 gives column 36,
  // and the 16 of "...hit return..." give 32. The size becomes an int before the subtraction, as
  // an unsigned one would wrap for a text longer than 80. Keep texts to 78 characters or fewer, or
  // the column falls below 1.
  const int column = (80 - static_cast<int>(text.size())) / 2;
  SendLineAt(terminal, text, row, column, terminal.colours.colourBrightCyanOnBlack);
}

}  // namespace

void ShowScrambledScreen(DoorSession& session, std::string_view fileName, bool toCaller,
                         bool locally) {
  // Read and unscrambled once, then used for both sides, so the caller and the sysop see the same
  // text even if the file changes meanwhile.
  std::optional<std::string> text = Unscrambled(session, fileName);
  if (!text) return;
  // Taken once for the same reason: a macro value cannot differ between the two screens.
  const MacroValues macros = SessionMacros(session);
  if (toCaller) SendDisplayText(session.terminal, *text, macros);
  if (locally) ShowDisplayTextLocally(session.terminal, *text, macros);
}

void ShowTitleNotice(DoorSession& session) {
  Terminal& terminal = session.terminal;
  ShowTitleLine(terminal, "Verdax.", 8);
  ShowTitleLine(terminal, "...hit return...", 16);
  SetLocalColour(terminal, kPcNormal, 0);
}

void ShowOpeningScreen(DoorSession& session) {
  Terminal& terminal = session.terminal;
  // The three modes are tested one by one. A mode that is none of them shows no screen, leaves
  // ripMode and the colours as they were, and goes straight to the pause at the end.
  const std::string& mode = session.caller.graphicsMode;
  constexpr std::string_view kLabel = "Opening Screen";
  if (mode == "GR") {
    // ShowHelpScreen branches on this flag and not on graphicsMode, so the opening screen has to
    // run before the help screen.
    terminal.ripMode = false;
    BuildColourSet(terminal.colours);
    ClearBothScreens(terminal, 0);
    if (!Exists(session, session.openingAnsiFile)) {
      ReportMissingAnsiScreen(session, kLabel, session.openingAnsiFile);
    } else {
      ShowScrambledScreen(session, session.openingAnsiFile, true, true);
    }
  }
  if (mode == "RIP") {
    terminal.ripMode = true;
    // Built before the reset goes out, because SendRipReset takes its line end from this same
    // colour set.
    BuildColourSet(terminal.colours);
    SendRipReset(session);
    if (!Exists(session, session.openingRipFile)) {
      ReportMissingRipScreen(session, kLabel, session.openingRipFile);
    } else {
      ShowScrambledScreen(session, session.openingRipFile, true, false);
    }
    // Runs whether or not the RIP file was found, and after the caller's part, so the tune and
    // pause for a missing twin do not hold back what the caller is sent.
    ShowLocalCopy(session, kLabel, session.openingAnsiFile);
  }
  if (mode == "NG") RefuseAsciiCaller(session);
  Pause(session.host, 2);
  // ShowMissingLocalCopy can leave the local colour at white, so it is put back to normal here.
  SetLocalColour(terminal, kPcNormal, 0);
}

// Sends one side's screen according to ripMode, then waits in ReadLine; the line typed there is
// thrown away, as it serves just to hold the screen until the caller answers.
void ShowHelpScreen(DoorSession& session) {
  Terminal& terminal = session.terminal;
  StartScreen(terminal);  // read, then answered
  if (!terminal.ripMode) {
    ClearBothScreens(terminal, 0);
    if (!Exists(session, session.helpAnsiFile)) {
      ReportMissingAnsiScreen(session, "HELP DAT", session.helpAnsiFile);
    } else {
      ShowScrambledScreen(session, session.helpAnsiFile, true, true);
    }
  } else {
    constexpr std::string_view kLabel = "HELP Data";
    // Clears away the scene on the caller's side before the help script draws, in place of the
    // ClearBothScreens call that the ANSI branch makes.
    SendRipReset(session);
    if (!Exists(session, session.helpRipFile)) {
      ReportMissingRipScreen(session, kLabel, session.helpRipFile);
    } else if (std::optional<std::string> script = Unscrambled(session, session.helpRipFile)) {
      // A RIPscrip script goes out raw: no macros, no pacing.
      for (const std::string& line :
           SplitTextLines(*script, std::numeric_limits<std::size_t>::max()))
        SendNow(terminal, line + terminal.colours.lineEnd);
    }
    ShowLocalCopy(session, kLabel, session.helpAnsiFile);
  }
  (void)ReadLine(terminal);
}

}  // namespace verdax
