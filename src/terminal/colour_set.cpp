// The colour set: one ESC and SGR sequence per member.
#include "terminal/output.h"

namespace verdax {

namespace {
// Ties a ColourSet string to its sequence, stored without the leading ESC, which BuildColourSet
// puts in front.
struct ColourMember {
  std::string ColourSet::*member;
  const char* sequence;
};

// In "[1;33;44m" 1 is bright, 33 a yellow foreground and 44 a blue background. A leading 0 clears
// bright and blink first; a leading 1 only adds bright, so blink set by the 5 in the last entry
// stays on until a sequence with 0 is sent.
constexpr ColourMember kColourTable[] = {
    {&ColourSet::colourRedOnBlack, "[0;31;40m"},
    {&ColourSet::colourBrightRedOnBlack, "[1;31;40m"},
    {&ColourSet::colourBrightYellowOnBlack, "[1;33;40m"},
    {&ColourSet::colourBrightWhiteOnBlack, "[1;37;40m"},
    {&ColourSet::colourGreenOnBlack, "[0;32;40m"},
    {&ColourSet::colourBrightGreenOnBlack, "[1;32;40m"},
    {&ColourSet::colourCyanOnBlack, "[0;36;40m"},
    {&ColourSet::colourBrightCyanOnBlack, "[1;36;40m"},
    {&ColourSet::colourBrightMagentaOnBlack, "[1;35;40m"},
    {&ColourSet::colourMagentaOnBlack, "[0;35;40m"},
    {&ColourSet::colourWhiteOnBlack, "[0;37;40m"},
    {&ColourSet::colourBrightBlackOnBlack, "[1;30;40m"},
    {&ColourSet::colourBrightBlueOnBlack, "[1;34;40m"},
    {&ColourSet::colourBlueOnBlack, "[0;34;40m"},
    {&ColourSet::colourBrightYellowOnBlue, "[1;33;44m"},
    {&ColourSet::colourBrightWhiteOnBlue, "[1;37;44m"},
    {&ColourSet::colourBlackOnBlack, "[0;30;40m"},
    {&ColourSet::colourCyanOnBlue, "[0;36;44m"},
    {&ColourSet::colourBrightYellowOnRed, "[1;33;41m"},
    {&ColourSet::colourBrightWhiteOnRed, "[1;37;41m"},
    {&ColourSet::colourCyanOnRed, "[0;36;41m"},
    {&ColourSet::colourBlueOnWhite, "[0;34;47m"},
    {&ColourSet::colourBlackOnWhite, "[0;30;47m"},
    {&ColourSet::colourRedOnWhite, "[0;31;47m"},
    {&ColourSet::colourBrightYellowOnMagenta, "[1;33;45m"},
    {&ColourSet::colourBrightWhiteOnMagenta, "[1;37;45m"},
    {&ColourSet::colourBrightWhiteOnGreen, "[1;37;42m"},
    {&ColourSet::colourBrightYellowOnGreen, "[1;33;42m"},
    {&ColourSet::colourBrightWhiteOnCyan, "[1;37;46m"},
    {&ColourSet::colourBlinkingBrightYellowOnBlue, "[1;5;33;44m"},
};
}  // namespace

// Fills the strings that other code joins into its output, so it has to run before anything is
// sent with a colour or lineEnd.
void BuildColourSet(ColourSet& colours) {
  colours.esc = "\x1b";
  colours.lf = "\n";
  colours.cr = "\r";
  colours.lineEnd = "\n\r";
  // The member pointer picks the string to fill, so a new colour needs only a table row. The
  // std::string is needed because two C strings cannot be joined with +.
  for (const ColourMember& entry : kColourTable) colours.*entry.member = "\x1b" + std::string(entry.sequence);
}

}  // namespace verdax
