// The RIPscrip selection screen, byte for byte as the caller receives it.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "selection/rip_screen.h"
#include "test_support.h"
#include "transfer/rip_transfer_scene.h"

namespace verdax {
namespace {

using testing::FakeHost;

const std::string E = "\n\r";  // the line ending towards the caller: LF then CR

// Gives each test an open fake port and a terminal in RIP mode, so whatever the senders write
// gathers in fake.link.sent as the bytes the caller would get.
class RipScreenTest : public ::testing::Test {
 protected:
  RipScreenTest() {
    BuildColourSet(terminal.colours);
    int16_t irq = 0;
    fake.link.OpenPort(1, irq, 8, 0, 38400, 3, 0);
    terminal.ripMode = true;
  }
  // Hands back what was sent since the last Take and leaves the buffer empty, so an expectation
  // sees one sender's bytes alone. A send that no Take follows would turn up in the next
  // comparison.
  std::string Take() { return std::exchange(fake.link.sent, std::string()); }

  // Must stay above terminal: members are built in the order they are declared, and terminal's
  // initializer takes fake.host.
  FakeHost fake;
  Terminal terminal{fake.host};
};

TEST_F(RipScreenTest, HeaderEndsOnAnOpenLineAfterStrings20To23) {
  SendRipHeader(terminal, "The Board", "1.45");
  // The stream ends in |#|#|# with no E after it, so the line stays open and the leading E of the
  // next sender is what closes it. The two arguments reappear as the "The Board" label and as
  // "Verdax+ v1.45".
  const std::string expected =
      E + "!|1K|*|w0015271610|Y02000400|1BAK71020PVK03000F0F080700000F070000AK" + E +
      "!|1U6X0X00000000<><>" + E + "!|W00|=00000001|Y00000100" + E +
      "!|1BAK0I020PWG02000F0B010900000F090000AK" + E + "!|1U6X0A00000000<>The Board<>" + E +
      "!|1B6J71020PWG03000F0B010300000F0900006J|1U060X00000000<><>" + E +
      "!|1B691E020PWG01000F0B010700000F07000069|1U0B1100000000<><>|c01" + E +
      "!|@0I14Select the Files you want|@0I1Eto download by clicking on" + E +
      "!|@0I1Othe description button.|Y02000400" + E +
      "!|@0K1ZClick the Help button for more info.|Y00000100" + E +
      "!|1B5Z0F0201FA02000F0F08070006040700005Z" + E +
      "!|1U0H2M00002600<>Next Menu ( More Files )<>N^M" + E +
      "!|1U0G6F00001W00<>Download Marked Files<>D^M" + E +
      "!|Y02000400|1B2S0F0201F602000F0F08070002040700002S" + E +
      "!|1U0H3B00002800<>Previous<>P^M|1U3O3B00001V00<>Clear Marked<>C^M" + E +
      "!|Y00000100|1B2S0F0201FA02000F0F08070006040700002S|1U0H7B00002000<>Help<>H^M" + E +
      "!|1U3O7B00002900<>Quit<>Q^M|1B6J0F020PWG02000F0B01070000040700006J" + E +
      "!|1U050A00000000<>Verdax+ v1.45<>" + E +
      "!|1B6428020PWG02000F0B010700000407000064|1U0F3Y00000000<><>|c00" +
      "!|@0R42Last selected file info:|c0B|L0K4A6B4A|c01|L0L4C694C|c0B|L0L4E6A4E|c00" +
      "!|c03|@0G85Hit Return to reset screen.|1M0J04096S0R1000000?^M^M" +
      "!|c00|Y02000400|#|#|#";
  EXPECT_EQ(Take(), expected);
}

const std::string kDescriptionStyle = "!|Y02000400|1B8M0C0200LS01000F0F080700000F0700008M";
const std::string kNumberStyle = "!|Y00000100|1B140A0200LS01000F080F0700000F07000014";
// The forced and the marked style share their size, 0Y by 06 or 34 by 6 pixels in base 36, and
// differ only in colour digits. One bar position per row therefore serves both.
const std::string kForcedStyle = "!|1B0Y060200LC02000F0E040C00000F0C00000Y";
const std::string kMarkedStyle = "!|1B0Y060200LC02000F0B010900000F0900000Y";

TEST_F(RipScreenTest, RowButtonsForFirstMiddleAndLastRows) {
  // Coordinates are two base-36 digits. Button tops step by 19 pixels: row 1 is at 13 (39), row 9
  // at 5B (191), row 10 at 5U (210). The rows repeat after 13, so 52 is the thirteenth of its
  // page: top 7F (267), region number 0C (12). The mouse regions follow no such plain step: row 10
  // starts at x 77 where the others have 74. Two-digit numbers send ^M^M, one-digit numbers a
  // single ^M.
  const struct {
    int n;
    std::string button, region, number, bar, hostText;
  } cases[] = {
      {1, "!|1U8O1300000000<>", "|1M007412HA1F1000000", "!|1U761300000000<>",
       "!|1U791500000000<><>", "1^M"},
      {9, "!|1U8O5B00000000<>", "|1M087459HB5O1000000", "!|1U765B00000000<>",
       "!|1U795D00000000<><>", "9^M"},
      {10, "!|1U8O5U00000000<>", "|1M09775SHB671000000", "!|1U765U00000000<>",
       "!|1U795W00000000<><>", "10^M^M"},
      {52, "!|1U8O7F00000000<>", "|1M0C747DHB7S1000000", "!|1U767F00000000<>",
       "!|1U797H00000000<><>", "52^M^M"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // The explicit length 12 keeps the two NULs in the string. Outer blanks and NULs must go,
    // while the bar inside the text stays.
    SendDescriptionButton(terminal, std::string("  A | file\0\0", 12), c.n);
    EXPECT_EQ(Take(), E + kDescriptionStyle + E + c.button + "A | file<>" + c.region + c.hostText + E);
    // An empty description still gets its button and mouse region, with nothing between the
    // markers.
    SendDescriptionButton(terminal, "", c.n);
    EXPECT_EQ(Take(), E + kDescriptionStyle + E + c.button + "<>" + c.region + c.hostText + E);
    SendNumberButton(terminal, c.n);
    EXPECT_EQ(Take(), E + kNumberStyle + E + c.number + std::to_string(c.n) + "<>" + E);
    SendMarkIndicator(terminal, c.n, true);
    EXPECT_EQ(Take(), E + kForcedStyle + E + c.bar + E);
    SendMarkIndicator(terminal, c.n, false);
    EXPECT_EQ(Take(), E + kMarkedStyle + E + c.bar + E);
  }
}

TEST_F(RipScreenTest, OutOfRangeNumbersSendOnlyTheStyleLine) {
  // Valid numbers run from 1 to 52. The style line goes out before the number is looked at, so a
  // bad number still changes the button style but draws nothing.
  for (int n : {0, 53, -1}) {
    SendDescriptionButton(terminal, "x", n);
    EXPECT_EQ(Take(), E + kDescriptionStyle + E) << n;
    SendNumberButton(terminal, n);
    EXPECT_EQ(Take(), E + kNumberStyle + E) << n;
    SendMarkIndicator(terminal, n, true);
    EXPECT_EQ(Take(), E + kForcedStyle + E) << n;
  }
}

TEST_F(RipScreenTest, InfoButtonsLeaveTheirLineOpen) {
  // The order is name, size, date, downloads, yet size and downloads share the second button and
  // the date has the third.
  SendRipInfoButtons(terminal, {"GAME.ZIP", "900", "3-7-1995", "12"});
  EXPECT_EQ(Take(), E + "!|Y00000100|1B5A0C0200LS010F0F0F070800000F0800005A" +
                        "!|1U0T4K00000000<>Name: GAME.ZIP<>" +
                        "!|1U0T5400000000<>Size:900 \xB3 D/Ls:12<>" +
                        "!|1U0T5O00000000<>Date: 3-7-1995<>");
}

// A name as long as vxsetup takes is cut to what its button holds.
TEST_F(RipScreenTest, InfoButtonHoldsSeventeenCharactersOfALongName) {
  // The name has 50 characters. The closing <> right after 17 n's pins the cut: one character more
  // or less and the text would not be found.
  SendRipInfoButtons(terminal, {std::string(33, 'n') + std::string(17, 'x'), "4", "1-2-2026", "0"});
  EXPECT_NE(Take().find("<>Name: " + std::string(17, 'n') + "<>"), std::string::npos);
}

TEST_F(RipScreenTest, TransferScene) {
  // Unlike the header, the scene closes its last line with E after |#|#|#.
  SendRipTransferScene(terminal);
  EXPECT_EQ(Take(),
            E + "!|1K|*|w0108261210|W00|Y00000100|1BHN8W0200LC030F000F080700000F070000HN" + E +
                "!|1U020300000000<><>|1BGT140200LC010F00080F0700000F070000GT|1U0H0A00000000<><>" +
                E + "!|c01|Y07000400|@0T09Verdax +|c04|Y00000100" + E +
                "!|1BHA6W0200LC020F00080F0000000F000000HA|1U091S00000000<><>|#|#|#" + E);
}

}  // namespace
}  // namespace verdax
