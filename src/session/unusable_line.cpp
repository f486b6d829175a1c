/*
 * Ends a run whose caller's line cannot be used, telling the sysop why on the local screen and
 * again at the end, and offers a milder note after which the run goes on.
 */
#include "session/unusable_line.h"

#include "terminal/program_end.h"
#include "system/system_services.h"

namespace verdax {

void EndForUnusableLine(DoorSession& session, const std::vector<std::string>& lines,
                        std::string reason, int exitCode) {
  ScreenBuffer& screen = session.host.console.Screen();
  // Kept before the red is set, so the screen's former attribute can be restored.
  const uint8_t attribute = screen.Attribute();
  SetLocalColour(session.terminal, kPcLightRed);
  for (const std::string& line : lines) {
    PrintLocalLine(session.terminal, line);
    session.host.console.ReportAtEnd(line);
  }
  screen.SetAttribute(attribute);
  std::string detail;
  // Trimmed and joined for EndProgram: " No port" and " Bye" become "No port; Bye".
  for (const std::string& line : lines) detail += (detail.empty() ? "" : "; ") + TrimText(line);
  EndProgram(std::move(reason), exitCode, std::move(detail));
}

void NoteAboutLine(DoorSession& session, std::string_view line) {
  PrintLocalLine(session.terminal, line);
  session.host.console.EchoToLog(line);
}

}  // namespace verdax
