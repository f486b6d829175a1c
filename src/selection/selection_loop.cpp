// The selection loop: ENTER, REDRAW, UPDATE, PROMPT-INPUT, CHOOSE and COMMAND,
// the forced rule on quitting and the sysop's lamp override.
#include "selection/selection_loop.h"

#include <string>

#include "selection/ansi_screen.h"
#include "call/call_log.h"
#include "session/end_session.h"
#include "call/node_status.h"
#include "session/screens.h"
#include "terminal/display_file.h"
#include "terminal/input.h"
#include "terminal/keyboard_lamps.h"
#include "system/system_services.h"
#include "terminal/timing.h"
#include "transfer/download.h"

namespace verdax {

namespace {

// What the loop does next. Choose, Command and AnswerPrompt return one of these instead of calling
// each other in circles, so the stack does not grow during a long call.
enum class Step { kEnter, kRedraw, kUpdate, kPromptInput };

// The trailing blanks wipe the previous answer when the prompt is sent again without a full
// redraw.
constexpr const char* kPrompt =
    "Mark the files you want to download or choose from below :>         ";
constexpr int kPromptRow = 19;
constexpr int kMaxAnswerLength = 4;

constexpr const char* kOverrideOnText =
    "Acknowledged NumLock Press.  CapsLock Key turned O indicating No Forced";
constexpr const char* kOverrideOffText =
    "Acknowledged NumLock Press.  CapsLock Key turned OFF indicating No Forced";
constexpr const char* kOverrideSecondLine = "Files and No Security access limiting.";
constexpr int kOverrideAttribute = 0x1E;  // yellow on blue
constexpr int kOverridePauseSeconds = 2;

constexpr const char* kSecurityNoticeText = "That file is above your security level.";
constexpr const char* kForcedNoticeText = "Forced files must be downloaded before you leave.";

// Blanks and NULs, and the CR and LF a RIP button sends with its text in one
// chunk: "N" CR must be the command N, "10" CR CR the entry 10.
std::string TrimmedAnswer(std::string_view answer) {
  // The length is given because the list contains a NUL: without it the view would end after the
  // blank, and CR and LF would stay in the answer.
  constexpr std::string_view kTrimmed(" \0\r\n", 4);
  const size_t first = answer.find_first_not_of(kTrimmed);
  if (first == std::string_view::npos) return {};
  const size_t last = answer.find_last_not_of(kTrimmed);
  return std::string(answer.substr(first, last - first + 1));
}

CatalogueEntry& Entry(DoorSession& session, int n) {
  return session.catalogue[static_cast<size_t>(n)];
}

// Decided by the marks as they are now, so an override that clears them also lifts the rule on
// quitting.
bool ForcedPending(DoorSession& session) {
  if (!session.forced.forcedActive) return false;
  for (int n = 1; n <= CATALOGUE_ENTRIES; ++n)
    if (Entry(session, n).markState == MARK_FORCED) return true;
  return false;
}

bool OnPage(int n, int page) {
  // With 13 entries a page, page 2 accepts 13 < n < 27, that is 14 to 26.
  return ENTRIES_PER_PAGE * (page - 1) < n && n < ENTRIES_PER_PAGE * page + 1;
}


// A notice to the caller and the local screen, then an answer that only
// tells the door the caller has read it.
void NoticeAndWait(DoorSession& session, std::string_view stem, std::string_view missingText) {
  const std::string ansiFile = std::string(stem) + ".ans";
  // A RIP caller gets the .rip file while the local screen still shows the .ans one: "forced"
  // gives forced.rip and forced.ans.
  const std::string callerFile = session.terminal.ripMode ? std::string(stem) + ".rip" : ansiFile;
  ShowNoticeFile(session, callerFile, ansiFile, missingText);
  [[maybe_unused]] const std::string ignored = ReadLine(session.terminal);
}

Step Choose(DoorSession& session, int n) {
  CatalogueEntry& entry = Entry(session, n);
  if (!EntryAllowed(entry, session.caller.securityLevel)) {
    LogCallEvent(session, "refused " + TrimText(entry.fileName) + " entry=" + std::to_string(n) +
                              " level=" + TrimText(entry.securityText) +
                              " caller-level=" + std::to_string(session.caller.securityLevel));
    ShowNodeDoing(session, "notice");
    ShowLastSelected(session, n);
    NoticeAndWait(session, "secsorry", kSecurityNoticeText);
    return Step::kRedraw;
  }
  if (entry.markState == MARK_NONE) {
    entry.markState = MARK_SELECTED;
  } else if (entry.markState == MARK_SELECTED) {
    entry.markState = MARK_NONE;
  }
  ShowLastSelected(session, n);
  return Step::kUpdate;
}

Step Command(DoorSession& session, const std::string& answer) {
  Host& host = session.host;
  Terminal& terminal = session.terminal;
  int16_t& page = session.selection.currentPage;
  if (NumLockIsOn(host) == 0) ToggleForcedOverride(session);

  if (answer == "P") {
    page = page <= 1 ? PAGE_COUNT : static_cast<int16_t>(page - 1);
  } else if (answer == "N") {
    page = page >= PAGE_COUNT ? 1 : static_cast<int16_t>(page + 1);
  } else if (answer == "C") {
    host.link.SendText(terminal.colours.lineEnd);
    for (int n = 1; n <= CATALOGUE_ENTRIES; ++n) {
      CatalogueEntry& entry = Entry(session, n);
      if (entry.markState != MARK_FORCED) entry.markState = MARK_NONE;
    }
    RedrawMarks(session, 0, page);
    return Step::kPromptInput;
  } else if (answer == "D") {
    host.link.SendText(terminal.colours.lineEnd);
    RunDownload(session);
    return Step::kEnter;
  } else if (answer == "H") {
    ShowNodeDoing(session, "help");
    ShowHelpScreen(session);
  } else if (answer == "?") {
    ShowNodeDoing(session, "opening");
    ShowOpeningScreen(session);
  } else if (answer == "Q") {
    if (!ForcedPending(session)) EndSession(session);
    ShowNodeDoing(session, "notice");
    NoticeAndWait(session, "forced", kForcedNoticeText);
  }
  return Step::kRedraw;
}

void SendPrompt(Terminal& terminal) {
  const ColourSet& colours = terminal.colours;
  OutputBatch batch(terminal);
  SetLocalColour(terminal, kPcLightCyan);
  SendAt(terminal, kPrompt, kPromptRow, 3, colours.colourBrightCyanOnBlack);
  SetLocalColour(terminal, kPcWhite);
  // The prompt text ends at column 61, so this blank at 62 puts the cursor at 63 and sets the
  // colour the answer is typed in.
  SendAt(terminal, " ", kPromptRow, 62, colours.colourBrightWhiteOnBlack);
}

// The full redraw and the prompt after it, one send per pacing pause: the
// last piece of the screen and the prompt go out together.
void RedrawWithPrompt(DoorSession& session) {
  Terminal& terminal = session.terminal;
  const CallerRecord& caller = session.caller;
  ShowNodeDoing(session, "page " + std::to_string(session.selection.currentPage));
  OutputBatch batch(terminal);
  ClearBothScreens(terminal, 0);
  ShowStatusLine(terminal, caller.fullName, caller.securityLevelText, caller.lastOnDate);
  DrawSelectionScreen(session, session.selection.currentPage);
  // Has to follow DrawSelectionScreen, which paints the mark column blank.
  RedrawMarks(session, 0, session.selection.currentPage);
  SendPrompt(terminal);
}

// The caller's answer to the prompt shown.
Step AnswerPrompt(DoorSession& session) {
  Terminal& terminal = session.terminal;
  std::string answer = TrimmedAnswer(UpperCase(ReadLine(terminal)));
  // A Q anywhere in the answer quits, and it is tested before the length: "12345Q" is a quit, not
  // an answer that is too long.
  if (answer.find('Q') != std::string::npos) answer = "Q";
  if (answer.size() > static_cast<size_t>(kMaxAnswerLength)) return Step::kRedraw;

  const int16_t v = ReadInt16(answer);
  // Kept for the kUpdate step, which redraws the mark of this entry only.
  session.selection.selectedNumber = v;
  // Commands are told from entries by the value 0, so the command letters have to read as 0.
  if (v == 0) return Command(session, answer);
  if (v < 0 || v > CATALOGUE_ENTRIES) return Step::kRedraw;
  // An entry that exists but is on another page is not marked; the current page is just drawn
  // again.
  if (!OnPage(v, session.selection.currentPage)) return Step::kRedraw;
  return Choose(session, v);
}

}  // namespace

void SelectionLoop(DoorSession& session) {
  // From here a call whose time is up, or whose caller is idle, leaves as at
  // a quit (the forced rule does not hold it back).
  session.terminal.callTime.leave = [&session](std::string_view reason) {
    EndSession(session, reason);
  };
  SelectionState& selection = session.selection;
  Step step = Step::kEnter;
  for (;;) {
    switch (step) {
      case Step::kEnter:
        // Keys typed at the screens before (the opening screen, a transfer)
        // are not answers to this one; from its first byte on, every key is.
        StartScreen(session.terminal);
        selection.currentPage = 1;
        step = Step::kRedraw;
        break;
      case Step::kRedraw:
        RedrawWithPrompt(session);
        step = AnswerPrompt(session);
        break;
      case Step::kUpdate:
        RedrawMarks(session, selection.selectedNumber, selection.currentPage);
        step = Step::kPromptInput;
        break;
      case Step::kPromptInput:
        SendPrompt(session.terminal);
        step = AnswerPrompt(session);
        break;
    }
  }
}

// The CapsLock lamp holds the override's state: off means this call switches it on. Switching on
// clears the marks of the whole catalogue, selected ones included, and remembers which were
// forced; switching off puts the saved marks back.
void ToggleForcedOverride(DoorSession& session) {
  Host& host = session.host;
  SelectionState& selection = session.selection;
  const bool switchingOn = CapsLockIsOn(host) == 0;
  for (int n = 1; n <= CATALOGUE_ENTRIES; ++n) {
    CatalogueEntry& entry = Entry(session, n);
    int16_t& saved = selection.savedForcedMarks[static_cast<size_t>(n)];
    if (switchingOn) {
      if (entry.markState == MARK_FORCED) saved = MARK_FORCED;
      entry.markState = MARK_NONE;
    } else {
      entry.markState = saved;
    }
  }
  // Straight into the local screen: the caller sees nothing of it.
  WriteScreenDirect(host, switchingOn ? kOverrideOnText : kOverrideOffText, 23, 1,
                    kOverrideAttribute);
  WriteScreenDirect(host, kOverrideSecondLine, 24, 1, kOverrideAttribute);
  if (switchingOn) {
    CapsLockOn(host);
  } else {
    CapsLockOff(host);
  }
  Pause(host, kOverridePauseSeconds);
  // Lights the lamp that Command tests, so one press toggles once and the next press is noticed
  // again.
  NumLockOn(host);
}

void ShowNoticeFile(DoorSession& session, std::string_view callerFile, std::string_view localFile,
                    std::string_view missingText) {
  Terminal& terminal = session.terminal;
  FileServices& files = session.host.files;
  StartScreen(terminal);
  const MacroValues macros = SessionMacros(session);
  if (files.FileExists(callerFile) != 0) {
    SendDisplayFile(terminal, callerFile, macros);
  } else {
    const std::string colour = terminal.ripMode ? "" : terminal.colours.colourBrightYellowOnBlack;
    const std::string& lineEnd = terminal.colours.lineEnd;
    SendNow(terminal, lineEnd + colour + " " + std::string(missingText) + lineEnd);
  }
  if (files.FileExists(localFile) != 0) {
    ShowDisplayFileLocally(terminal, localFile, macros);
  } else {
    PrintLocalLine(terminal, "");
    PrintLocalLine(terminal, " " + std::string(missingText));
  }
}

}  // namespace verdax
