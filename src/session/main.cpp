// Entry point of the door: the host's own services, one run, the tidy-up.
#include <exception>
#include <memory>
#include <string>

#include "platform/host_factories.h"
#include "session/door_session.h"
#include "session/startup.h"
#include "terminal/output.h"

int main(int argc, char** argv) {
  using namespace verdax;
  InstallSignalHandlers();
  std::unique_ptr<Environment> environment = MakeHostEnvironment();
  std::unique_ptr<FileServices> files = MakeHostFileServices(*environment);
  std::unique_ptr<Console> console = MakeHostConsole(*environment);
  std::unique_ptr<SerialLink> link = MakeHostLink(*environment);
  std::unique_ptr<Clock> clock = MakeHostClock(*link, *console);
  std::unique_ptr<ProgramRunner> runner = MakeHostRunner(*link, *console, *files);
  Host host{*link, *console, *clock, *files, *runner, *environment};

  std::string commandLineText;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLineText += ' ';
    commandLineText += argv[i];
  }

  int exitCode = 0;
  {
    auto session = std::make_unique<DoorSession>(host);
    try {
      exitCode = RunDoor(*session, commandLineText);
    } catch (const std::exception& error) {
      // Never leave the node hung or the terminal raw: say why and end as any other end.
      PrintLocalLine(session->terminal, "");
      PrintLocalLine(session->terminal, std::string(" Verdax stopped: ") + error.what());
    }
  }
  link->ClosePort();
  console->Shutdown();
  files->RemoveRunDirectory();
  return exitCode;
}
