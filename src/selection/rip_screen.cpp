// The RIPscrip selection screen: the header script, the per-row buttons,
// mark bars and mouse regions and the info buttons.
// All coordinates are fixed text; only names, numbers and descriptions are
// filled in, unescaped; a file name is cut to what its button holds.
#include "selection/rip_screen.h"

#include <iterator>
#include <string>

#include "system/system_services.h"

namespace verdax {

namespace {

// Header lines 2..19, each followed by a line ending; "\x01" marks where the
// board name (line 6) or the version text (line 19) goes.
constexpr const char* kHeaderLines[] = {
    "!|1K|*|w0015271610|Y02000400|1BAK71020PVK03000F0F080700000F070000AK",
    "!|1U6X0X00000000<><>",
    "!|W00|=00000001|Y00000100",
    "!|1BAK0I020PWG02000F0B010900000F090000AK",
    "!|1U6X0A00000000<>\x01<>",
    "!|1B6J71020PWG03000F0B010300000F0900006J|1U060X00000000<><>",
    "!|1B691E020PWG01000F0B010700000F07000069|1U0B1100000000<><>|c01",
    "!|@0I14Select the Files you want|@0I1Eto download by clicking on",
    "!|@0I1Othe description button.|Y02000400",
    "!|@0K1ZClick the Help button for more info.|Y00000100",
    "!|1B5Z0F0201FA02000F0F08070006040700005Z",
    "!|1U0H2M00002600<>Next Menu ( More Files )<>N^M",
    "!|1U0G6F00001W00<>Download Marked Files<>D^M",
    "!|Y02000400|1B2S0F0201F602000F0F08070002040700002S",
    "!|1U0H3B00002800<>Previous<>P^M|1U3O3B00001V00<>Clear Marked<>C^M",
    "!|Y00000100|1B2S0F0201FA02000F0F08070006040700002S|1U0H7B00002000<>Help<>H^M",
    "!|1U3O7B00002900<>Quit<>Q^M|1B6J0F020PWG02000F0B01070000040700006J",
    "!|1U050A00000000<>Verdax+ v\x01<>",
};
constexpr int kBoardNameLine = 4;  // index of header line 6 above
constexpr int kVersionLine = 17;   // index of header line 19 above

// Header lines 20..23: one physical line, ended by the next RIP output's
// leading line ending.
constexpr const char* kHeaderTail =
    "!|1B6428020PWG02000F0B010700000407000064|1U0F3Y00000000<><>|c00"
    "!|@0R42Last selected file info:|c0B|L0K4A6B4A|c01|L0L4C694C|c0B|L0L4E6A4E|c00"
    "!|c03|@0G85Hit Return to reset screen.|1M0J04096S0R1000000?^M^M"
    "!|c00|Y02000400|#|#|#";

constexpr const char* kDescriptionStyle = "!|Y02000400|1B8M0C0200LS01000F0F080700000F0700008M";
constexpr const char* kNumberStyle = "!|Y00000100|1B140A0200LS01000F080F0700000F07000014";
constexpr const char* kForcedMarkStyle = "!|1B0Y060200LC02000F0E040C00000F0C00000Y";
constexpr const char* kSelectedMarkStyle = "!|1B0Y060200LC02000F0B010900000F0900000Y";
constexpr const char* kInfoStyle = "!|Y00000100|1B5A0C0200LS010F0F0F070800000F0800005A";
// The info buttons are 190 pixels wide in the 8 x 8 font: 23 characters, of
// which "Name: " takes 6. A longer name would spill out of its button.
constexpr size_t kInfoNameWidth = 17;

struct RipRow {
  const char* buttonPrefix;
  const char* mouseRegion;
  const char* numberPrefix;
  const char* markBar;
};

// Row r serves entries r, r + 13, r + 26 and r + 39.
constexpr RipRow kRows[ENTRIES_PER_PAGE] = {
    {"!|1U8O1300000000<>", "|1M007412HA1F1000000", "!|1U761300000000<>", "!|1U791500000000<><>"},
    {"!|1U8O1M00000000<>", "|1M01741KHA1Z1000000", "!|1U761M00000000<>", "!|1U791O00000000<><>"},
    {"!|1U8O2500000000<>", "|1M027523HB2H1000000", "!|1U762500000000<>", "!|1U792700000000<><>"},
    {"!|1U8O2O00000000<>", "|1M03752MHA311000000", "!|1U762O00000000<>", "!|1U792Q00000000<><>"},
    {"!|1U8O3700000000<>", "|1M047435HB3K1000000", "!|1U763700000000<>", "!|1U793900000000<><>"},
    {"!|1U8O3Q00000000<>", "|1M05753OHB431000000", "!|1U763Q00000000<>", "!|1U793S00000000<><>"},
    {"!|1U8O4900000000<>", "|1M067447HB4M1000000", "!|1U764900000000<>", "!|1U794B00000000<><>"},
    {"!|1U8O4S00000000<>", "|1M07744QHB551000000", "!|1U764S00000000<>", "!|1U794U00000000<><>"},
    {"!|1U8O5B00000000<>", "|1M087459HB5O1000000", "!|1U765B00000000<>", "!|1U795D00000000<><>"},
    {"!|1U8O5U00000000<>", "|1M09775SHB671000000", "!|1U765U00000000<>", "!|1U795W00000000<><>"},
    {"!|1U8O6D00000000<>", "|1M0A756BHB6Q1000000", "!|1U766D00000000<>", "!|1U796F00000000<><>"},
    {"!|1U8O6W00000000<>", "|1M0B756UHA791000000", "!|1U766W00000000<>", "!|1U796Y00000000<><>"},
    {"!|1U8O7F00000000<>", "|1M0C747DHB7S1000000", "!|1U767F00000000<>", "!|1U797H00000000<><>"},
};

const RipRow* RowOf(int entryNumber) {
  if (entryNumber < 1 || entryNumber > CATALOGUE_ENTRIES) return nullptr;
  return &kRows[(entryNumber - 1) % ENTRIES_PER_PAGE];
}

std::string Filled(std::string_view line, std::string_view value) {
  std::string text(line);
  const size_t at = text.find('\x01');
  if (at != std::string::npos) text.replace(at, 1, value);
  return text;
}

void Send(Terminal& terminal, std::string_view bytes) { SendToCaller(terminal, bytes); }

}  // namespace

void SendRipHeader(Terminal& terminal, std::string_view bbsName, std::string_view versionText) {
  const std::string& lineEnd = terminal.colours.lineEnd;
  std::string script = lineEnd;
  for (int i = 0; i < static_cast<int>(std::size(kHeaderLines)); ++i) {
    const std::string_view value =
        i == kBoardNameLine ? bbsName : i == kVersionLine ? versionText : std::string_view();
    script += Filled(kHeaderLines[i], value) + lineEnd;
  }
  script += kHeaderTail;
  Send(terminal, script);
}

void SendDescriptionButton(Terminal& terminal, std::string_view description, int entryNumber) {
  const std::string& lineEnd = terminal.colours.lineEnd;
  std::string text = lineEnd + kDescriptionStyle + lineEnd;
  if (const RipRow* row = RowOf(entryNumber)) {
    // Two-digit numbers need a second CR: the input routine takes two characters at once.
    const std::string hostText =
        std::to_string(entryNumber) + (entryNumber >= 10 ? "^M" : "") + "^M";
    text += row->buttonPrefix + TrimText(description) + "<>" + row->mouseRegion + hostText +
            lineEnd;
  }
  Send(terminal, text);
}

void SendNumberButton(Terminal& terminal, int entryNumber) {
  const std::string& lineEnd = terminal.colours.lineEnd;
  std::string text = lineEnd + kNumberStyle + lineEnd;
  if (const RipRow* row = RowOf(entryNumber))
    text += row->numberPrefix + std::to_string(entryNumber) + "<>" + lineEnd;
  Send(terminal, text);
}

void SendMarkIndicator(Terminal& terminal, int entryNumber, bool forced) {
  const std::string& lineEnd = terminal.colours.lineEnd;
  std::string text = lineEnd + (forced ? kForcedMarkStyle : kSelectedMarkStyle) + lineEnd;
  if (const RipRow* row = RowOf(entryNumber)) text += row->markBar + lineEnd;
  Send(terminal, text);
}

void SendRipInfoButtons(Terminal& terminal, const FileInfo& info) {
  // The line stays open: the next RIP output starts with its line ending.
  Send(terminal, terminal.colours.lineEnd + kInfoStyle + "!|1U0T4K00000000<>Name: " +
                     info.shownName.substr(0, kInfoNameWidth) + "<>" +
                     "!|1U0T5400000000<>Size:" + info.sizeText +
                     " \xB3 D/Ls:" + info.countText + "<>" + "!|1U0T5O00000000<>Date: " +
                     info.dateText + "<>");
}

}  // namespace verdax
