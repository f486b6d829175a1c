// The batch shown to the caller just before the protocol program starts.
#include "transfer/transfer_list.h"

#include <string>

#include "catalogue/catalogue.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace verdax {

namespace {

const std::string kGap(8, ' ');
const std::string kHeading = " FileName:   " + kGap + "Date:   " + kGap + "Size:";
const std::string kRule(48, '=');
const std::string kClosing = std::string(42, '.') + "Hit Return to Begin Transfer.";
// A line stays short of the last column, so a long name never pushes its
// size onto the next line.
constexpr std::size_t kLineRoom = 79;

// A name cut to its room keeps its extension behind a "~" (VERY-LONG-NAME~.ZIP),
// so the caller still tells the files of a batch apart by kind.
std::string FittedName(const std::string& name, std::size_t room) {
  if (name.size() <= room) return name;
  const std::size_t dot = name.rfind('.');
  const std::string tail = dot == std::string::npos || dot == 0 ? "~" : "~" + name.substr(dot);
  if (tail.size() >= room) return name.substr(0, room);
  return name.substr(0, room - tail.size()) + tail;
}

}  // namespace

void ShowTransferList(DoorSession& session, const std::vector<std::string>& names) {
  Terminal& terminal = session.terminal;
  const ColourSet& colours = terminal.colours;

  StartScreen(terminal);  // a Return from before the list does not start the transfer
  SendLine(terminal, kHeading, colours.colourCyanOnBlack);
  SendLine(terminal, kRule, colours.colourCyanOnBlack);
  for (const std::string& name : names) {
    session.lastLookup = LookUpFileInfo(session.host.files, session.catalogue, name,
                                        session.selection.selectedNumber);
    const FileInfo& info = session.lastLookup;
    const std::size_t fixed = 1 + 2 * kGap.size() + info.dateText.size() + info.sizeText.size();
    const std::string shown = FittedName(info.shownName, fixed < kLineRoom ? kLineRoom - fixed : 0);
    SendLine(terminal, " " + shown + kGap + info.dateText + kGap + info.sizeText,
             colours.colourBrightCyanOnBlack);
  }
  SendLine(terminal, kClosing, colours.colourBrightWhiteOnBlack);
  // A confirmation in name only: any answer starts the transfer.
  [[maybe_unused]] std::string answer = ReadLine(terminal);
}

}  // namespace verdax
