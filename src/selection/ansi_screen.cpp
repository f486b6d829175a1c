// The framed ANSI selection screen. Every piece carries two colours: the
// string the caller gets and the attribute of the local copy. In RIP mode the
// positioned sends reach the local screen only and the RIP calls at their
// fixed points draw the caller's screen.
#include "selection/ansi_screen.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "selection/rip_screen.h"
#include "system/system_services.h"

namespace verdax {

namespace {
// Milliseconds slept after an entry is drawn, so thirteen entry lines add 26 ms to a page.
constexpr int64_t kEntryPacingMs = 2;
}  // namespace

namespace {

// Layout i of the frame table lands on screen row i + 2, so inserting or removing a layout shifts
// the rows below it away from the fixed positions used in the tables further down.
constexpr int kFrameFirstRow = 2;
constexpr int kFrameRows = 22;  // rows 2..23
// The blank between "<" at column 4 and ">" at column 6 of an entry line.
constexpr int kMarkColumn = 5;
constexpr int kDescriptionColumn = 14;
// A description starts at column 14, so 50 characters end at column 63, just before the frame bar
// at column 64.
constexpr size_t kDescriptionWidth = 50;

// Local attributes (foreground on black).
constexpr int kFrameAttribute = kPcLightBlue;
constexpr int kGreenAttribute = kPcGreen;
constexpr int kWhiteAttribute = kPcWhite;
constexpr int kYellowAttribute = kPcYellow;
constexpr int kForcedAttribute = kPcLightRed;
constexpr int kSelectedAttribute = kPcLightCyan;
constexpr int kValueAttribute = kPcLightGreen;
constexpr int kPlainAttribute = kPcNormal;

// One run in a frame line: bytes is written repeat times, so {"\xCD", 49} gives 49 columns while
// {"< >", 1} gives three. The pointer is not owned; the tables here point at string literals.
struct Segment {
  const char* bytes;
  int repeat;
};

// A frame line as runs of bytes, 80 in all.
using FrameLayout = std::vector<Segment>;

// The widths add up to 80 only with a sideText of exactly 15 bytes: 1 + 2 + 3 + 2 + 4 + 51 + 1 +
// 15 + 1. A shorter or longer text would move the right frame bar off column 80.
FrameLayout EntryLine(const char* sideText) {
  return {{"\xB3", 1}, {" ", 2}, {"< >", 1}, {" ", 2}, {"[  ]", 1}, {" ", 51},
          {"\xB3", 1}, {sideText, 1}, {"\xB3", 1}};
}

constexpr const char* kBlankSide = "               ";

// Lists the frame from top to bottom: three heading lines, thirteen entry lines, six footer lines.
// That makes 22, and SelectionFrameLines indexes kFrameRows of them, so the two must change
// together.
std::vector<FrameLayout> FrameLayouts() {
  std::vector<FrameLayout> layouts = {
      {{"\xD5", 1}, {"\xCD", 49}, {"\xD1", 1}, {"\xCD", 28}, {"\xB8", 1}},
      {{"\xB3", 1}, {" ", 49}, {"\xB3", 1}, {" ", 3}, {"Calloway's Verdax+ v", 1}, {" ", 5},
       {"\xB3", 1}},
      {{"\xC6", 1}, {"\xCD", 49}, {"\xCF", 1}, {"\xCD", 28}, {"\xB5", 1}},
  };
  // Side text k stands on row 5 + k: " File Name:    " is number 3 and so falls on row 8, where
  // kBoxLabels draws it again. Its leading blank is at column 65, which puts the label at column
  // 66.
  const char* sideTexts[] = {" Last Selected ",
                             " File's  Info: ",
                             "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD",
                             " File Name:    ",
                             kBlankSide,
                             kBlankSide,
                             " File Size:    ",
                             kBlankSide,
                             kBlankSide,
                             " File Date:    ",
                             kBlankSide,
                             " # of D/Ls:    ",
                             kBlankSide};
  for (const char* side : sideTexts) layouts.push_back(EntryLine(side));
  layouts.push_back({{"\xC6", 1}, {"\xCD", 78}, {"\xB5", 1}});
  layouts.push_back({{"\xB3", 1}, {" ", 78}, {"\xB3", 1}});
  layouts.push_back({{"\xC3", 1}, {"\xC4", 78}, {"\xB4", 1}});
  layouts.push_back({{"\xB3", 1}, {" ", 3}, {"[H]elp on Verdax+", 1}, {" ", 11},
                   {"[N]ext Menu", 1}, {" ", 8}, {"[D]ownload Marked Files", 1}, {" ", 5},
                   {"\xB3", 1}});
  layouts.push_back({{"\xB3", 1}, {" ", 3}, {"[P]revious Screen", 1}, {" ", 11},
                   {"[Q]uit to BBS", 1}, {" ", 34}, {"\xB3", 1}});
  layouts.push_back({{"\xD4", 1}, {"\xCD", 78}, {"\xBE", 1}});
  return layouts;
}

struct PlacedText {
  const char* text;
  int row, column;
};

// The hotkey line is drawn in three passes so that brackets, letter and word get their own
// colours. The columns interlock: "[ ]" at 5, "H" at 6, the rest of the word from 8. The Clear
// entry on row 22 comes from these tables alone; the frame line has blanks there.
constexpr PlacedText kHotkeyBrackets[] = {{"[ ]", 21, 5},  {"[ ]", 22, 5},  {"[ ]", 21, 33},
                                          {"[ ]", 22, 33}, {"[ ]", 21, 52}, {"[ ]", 22, 52}};
constexpr PlacedText kBoxLabels[] = {{"File Name:", 8, 66},
                                     {"File Size:", 11, 66},
                                     {"File Date:", 14, 66},
                                     {"# of D/Ls:", 16, 66}};
constexpr PlacedText kHotkeyLetters[] = {{"H", 21, 6},  {"P", 22, 6},  {"N", 21, 34},
                                         {"Q", 22, 34}, {"D", 21, 53}, {"C", 22, 53}};
constexpr PlacedText kHotkeyWords[] = {
    {"elp on Verdax+", 21, 8}, {"revious Screen", 22, 8},       {"ext Menu", 21, 36},
    {"uit to BBS", 22, 36},    {"ownload Marked Files", 21, 55}, {"lear Marked Files", 22, 55}};

// The box's value fields: where each value goes and how many blanks clear it.
// A value is cut at the box's right frame bar: a long Linux file name must
// not run over the frame onto the next entry's line.
constexpr PlacedText kValueFields[] = {
    {"            ", 9, 66}, {"            ", 12, 66}, {"            ", 15, 66}, {"    ", 17, 71}};
// Column of the right frame bar. A value may fill the columns before it: 80 - 66 = 14 characters
// for the name, 80 - 71 = 9 for the count.
constexpr int kBoxFrameColumn = 80;

bool PageValid(int page) { return page >= 1 && page <= PAGE_COUNT; }
int FirstEntry(int page) { return ENTRIES_PER_PAGE * (page - 1) + 1; }
// The first entry of a page goes on row 5, the first entry line of the frame, whatever the page.
int RowOf(int entryNumber, int page) { return entryNumber - ENTRIES_PER_PAGE * (page - 1) + 4; }

// Changes the caller's colour only; the local attribute must be set with SetLocalColour
// beforehand.
template <size_t N>
void SendAll(Terminal& terminal, const PlacedText (&texts)[N], std::string_view colour) {
  for (const PlacedText& placed : texts) SendAt(terminal, placed.text, placed.row, placed.column, colour);
}

// Numbers outside 0..CATALOGUE_ENTRIES yield a shared blank entry, so callers need no check of
// their own. The number is used directly as index, with no shift by one, so the catalogue needs a
// slot 0 as well. The result is a reference, not a copy.
const CatalogueEntry& EntryOf(const DoorSession& session, int entryNumber) {
  static const CatalogueEntry kBlank{};
  if (entryNumber < 0 || entryNumber > CATALOGUE_ENTRIES) return kBlank;
  return session.catalogue[static_cast<size_t>(entryNumber)];
}

// The frame, built once from the table above.
const std::array<std::string, kFrameRows>& SelectionFrameLines() {
  static const std::array<std::string, kFrameRows> lines = [] {
    std::array<std::string, kFrameRows> built;
    const std::vector<FrameLayout> layouts = FrameLayouts();
    for (size_t i = 0; i < built.size(); ++i)
      for (const Segment& segment : layouts[i])
        for (int k = 0; k < segment.repeat; ++k) built[i] += segment.bytes;
    return built;
  }();
  return lines;
}

}  // namespace

// Paints from the back forward: frame first, then the texts that overwrite parts of it. Marks come
// out empty and the box values blank; RedrawMarks and ShowLastSelected fill those in and have to
// run afterwards. An invalid page still gets the frame, the empty brackets and the hotkeys.
void DrawSelectionScreen(DoorSession& session, int page) {
  Terminal& terminal = session.terminal;
  const ColourSet& colours = terminal.colours;
  if (terminal.ripMode) SendRipHeader(terminal, session.config.bbsName, session.versionText);

  SetLocalColour(terminal, kFrameAttribute);
  const auto& frame = SelectionFrameLines();
  for (int i = 0; i < kFrameRows; ++i)
    SendAt(terminal, frame[static_cast<size_t>(i)], kFrameFirstRow + i, 1,
           colours.colourBrightBlueOnBlack);
  // The heading line keeps five blanks for this at columns 75 to 79, so it must follow the frame,
  // which would blank it out.
  SendAt(terminal, session.versionText, 3, 75, colours.colourBrightBlueOnBlack);

  SetLocalColour(terminal, kGreenAttribute);
  SendAt(terminal, session.config.bbsName, 3, 3, colours.colourBrightWhiteOnBlack);
  // Repeats the brackets at the columns they already have in the frame, 4 to 12, to turn them from
  // blue to green.
  for (int row = LIST_FIRST_ROW; row <= LIST_LAST_ROW; ++row)
    SendAt(terminal, "< >  [  ]", row, 4, colours.colourGreenOnBlack);

  if (PageValid(page)) {
    for (int n = FirstEntry(page); n < FirstEntry(page) + ENTRIES_PER_PAGE; ++n) {
      const int row = RowOf(n, page);
      const std::string_view description =
          std::string_view(EntryOf(session, n).description).substr(0, kDescriptionWidth);
      SetLocalColour(terminal, kWhiteAttribute);
      // Lines up the last digit at column 11 inside "[  ]": 9 goes to column 11, 10 to columns 10
      // and 11.
      SendTrimmedAt(terminal, std::to_string(n), row, n < 10 ? 11 : 10,
                    colours.colourBrightWhiteOnBlack);
      SetLocalColour(terminal, kYellowAttribute);
      SendTrimmedAt(terminal, description, row, kDescriptionColumn,
                    colours.colourBrightYellowOnBlack);
      // The two sends above reach just the local screen in RIP mode; these buttons show the caller
      // the same description and number.
      if (terminal.ripMode) {
        SendDescriptionButton(terminal, description, n);
        SendNumberButton(terminal, n);
      }
      // A short pacing pause after each entry line; it sleeps, never counts.
      PaceOutput(terminal, kEntryPacingMs);
    }
  }

  SetLocalColour(terminal, kGreenAttribute);
  SendAll(terminal, kHotkeyBrackets, colours.colourGreenOnBlack);
  SendAll(terminal, kBoxLabels, colours.colourGreenOnBlack);
  SetLocalColour(terminal, kYellowAttribute);
  SendAll(terminal, kHotkeyLetters, colours.colourBrightYellowOnBlack);
  SetLocalColour(terminal, kWhiteAttribute);
  SendAll(terminal, kHotkeyWords, colours.colourBrightWhiteOnBlack);
}

// With selectedNumber 0 the whole page's marks are redrawn; with another number just that entry's,
// and nothing when it lies on a different page.
void RedrawMarks(DoorSession& session, int selectedNumber, int page) {
  if (!PageValid(page)) return;
  const int first = FirstEntry(page);
  const int last = first + ENTRIES_PER_PAGE - 1;
  if (selectedNumber != 0) {
    if (selectedNumber >= first && selectedNumber <= last)
      DrawEntryMark(session, selectedNumber, RowOf(selectedNumber, page));
    return;
  }
  for (int n = first; n <= last; ++n) DrawEntryMark(session, n, RowOf(n, page));
}

// Shows the entry's current markState and does not change it, so the state has to be set before
// the call. Rows outside the list are ignored. The local attribute stays at the mark's colour
// afterwards.
void DrawEntryMark(DoorSession& session, int entryNumber, int row) {
  if (row < LIST_FIRST_ROW || row > LIST_LAST_ROW) return;
  Terminal& terminal = session.terminal;
  const ColourSet& colours = terminal.colours;
  switch (EntryOf(session, entryNumber).markState) {
    case MARK_FORCED:
      SetLocalColour(terminal, kForcedAttribute);
      if (terminal.ripMode) SendMarkIndicator(terminal, entryNumber, true);
      SendAt(terminal, "*", row, kMarkColumn, colours.colourBrightRedOnBlack);
      break;
    case MARK_SELECTED:
      SetLocalColour(terminal, kSelectedAttribute);
      if (terminal.ripMode) SendMarkIndicator(terminal, entryNumber, false);
      SendAt(terminal, "*", row, kMarkColumn, colours.colourBrightCyanOnBlack);
      break;
    // An unmarked entry needs drawing too: the blank erases an earlier "*", and in RIP mode the
    // plain number button replaces the mark indicator.
    default:
      SetLocalColour(terminal, kWhiteAttribute);
      if (terminal.ripMode) SendNumberButton(terminal, entryNumber);
      SendAt(terminal, " ", row, kMarkColumn, colours.colourBrightWhiteOnBlack);
      break;
  }
}

// Fills the info box for one entry and keeps the lookup and the trimmed description in the
// session.
void ShowLastSelected(DoorSession& session, int entryNumber) {
  Terminal& terminal = session.terminal;
  const CatalogueEntry& entry = EntryOf(session, entryNumber);
  const FileInfo info =
      LookUpFileInfo(session.host.files, session.catalogue, entry.fileName, entryNumber);
  session.lastLookup = info;
  session.lastDescription = TrimText(entry.description);
  if (terminal.ripMode) SendRipInfoButtons(terminal, info);

  const std::string_view green = terminal.colours.colourBrightGreenOnBlack;
  // Lengths of the values last put in the box, kept in the session between calls so the next call
  // knows how much to erase.
  std::array<size_t, 4>& shownLengths = session.selection.boxValueLengths;
  SetLocalColour(terminal, kValueAttribute);
  for (size_t i = 0; i < std::size(kValueFields); ++i) {
    const PlacedText& field = kValueFields[i];
    // The table's blanks are a minimum. After a 14-character name, 12 blanks would leave its last
    // two characters standing, so the longer of the two lengths is cleared.
    const std::string blanks(std::max(std::string_view(field.text).size(), shownLengths[i]), ' ');
    SendAt(terminal, blanks, field.row, field.column, green);
  }
  // Same order as kValueFields and boxValueLengths: name, size, date, count. The loops pair them
  // by index.
  const std::string* values[] = {&info.shownName, &info.sizeText, &info.dateText,
                                 &info.countText};
  for (size_t i = 0; i < std::size(values); ++i) {
    const PlacedText& field = kValueFields[i];
    const std::string_view value = std::string_view(*values[i]).substr(
        0, static_cast<size_t>(kBoxFrameColumn - field.column));
    SendAt(terminal, value, field.row, field.column, green);
    // Stored after the cut, so the next clearing stops short of the frame bar.
    shownLengths[i] = value.size();
  }
  // Later local output that sets no colour then starts from the plain attribute instead of the
  // value green.
  SetLocalColour(terminal, kPlainAttribute);
}

}  // namespace verdax
