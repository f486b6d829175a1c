// Entry point of the door: the host's own services, one run, the tidy-up.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "door/startup.h"
#include "platform/host_factories.h"
#include "call/door_session.h"
#include "call/write_failures.h"
#include "terminal/program_end.h"
#include "terminal/output.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: verdax [NODE]        (started by the BBS, in the board directory)\n"
    "       verdax VERSION       the version banner on the local screen\n"
    "       verdax --help | -h | --version\n"
    "\n"
    "Verdax is a file-download door. The BBS starts it while a caller is on-line,\n"
    "in the board directory that holds VERDAX.CFG, filebase.dat and the screens\n"
    "(vxsetup init makes one). DOOR.SYS (or DOOR32.SYS) is read from VERDAX.CFG's\n"
    "dropFileDir; in multi-node mode NODE names the node file verdaxNODE.cfg.\n"
    "\n"
    "Host settings (environment):\n"
    "  VERDAX_COM1..VERDAX_COM4  the caller's link behind COMn: a device, stdio,\n"
    "                            fd:N, connect:HOST:PORT, or telnet: + one of those\n"
    "                            or listen:[HOST:]PORT; no default (a DOOR32.SYS\n"
    "                            beside DOOR.SYS may name the caller's socket)\n"
    "  VERDAX_PORT_<HEX>         the link for a UART address (VERDAX.CFG line 6)\n"
    "  VERDAX_DIGI_PORT          the port of the FOSSIL + DIGI row (Wildcat)\n"
    "  VERDAX_DRIVE_<LETTER>     the host directory of a DOS drive (C is /)\n"
    "  VERDAX_CHARSET            the caller's characters: auto, cp437 or utf8\n"
    "  VERDAX_CONSOLE            auto (the local screen on this terminal) or none\n"
    "  VERDAX_SCREEN_DUMP        a file mirroring the local screen as text\n"
    "  VERDAX_TIME_LIMIT         off: ignore the time left that the drop file gives\n"
    "  VERDAX_IDLE_MINUTES       minutes without input before an idle caller goes\n"
    "                            back to the BBS (default 5, 0 = off)\n"
    "  VERDAX_STALL_SECONDS      seconds a download may move no byte either way\n"
    "                            before the protocol program is ended (default 60)\n"
    "  TMPDIR                    where the transfer list is made (default /tmp)\n"
    "\n"
    "Try a board first: vxsetup try, or vxsetup init --sample DIR for a copy of\n"
    "the sample board. The manual: man verdax, man vxsetup. The guide, with the\n"
    "board recipes (WWIV, ENiGMA, Magicka, Synchronet, Mystic) and a logrotate\n"
    "example: /usr/share/doc/verdax/README.md and verdax.logrotate beside it\n"
    "(PREFIX/share/doc/verdax after make install).\n";

// --help and --version answer before the host exists: they read, create and
// change no file, wherever they are run.
bool AnswerOwnOption(int argc, char** argv) {
  if (argc != 2) return false;
  const std::string_view word = argv[1];
  if (word == "--help" || word == "-h") {
    // stdio, not iostreams: the door never sets up the streams' locales, a
    // part of its resident memory at rest.
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return true;
  }
  if (word == "--version") {
    std::printf("Calloway's Verdax  version %s\n", std::string(verdax::kVersionText).c_str());
    return true;
  }
  return false;
}

}  // namespace

// The services are built in order of need: the clock takes the link and console, the runner those
// two and the files. Being locals, they are destroyed in reverse order, so none outlives a service
// it was built on.
int main(int argc, char** argv) {
  using namespace verdax;
  if (AnswerOwnOption(argc, argv)) return 0;
  InstallSignalHandlers();
  std::unique_ptr<Environment> environment = MakeHostEnvironment();
  std::unique_ptr<FileServices> files = MakeHostFileServices(*environment);
  std::unique_ptr<Console> console = MakeHostConsole(*environment);
  std::unique_ptr<SerialLink> link = MakeHostLink(*environment);
  std::unique_ptr<Clock> clock = MakeHostClock(*link, *console);
  std::unique_ptr<ProgramRunner> runner = MakeHostRunner(*link, *console, *files);
  Host host{*link, *console, *clock, *files, *runner, *environment};

  // Rejoins the arguments with single blanks: "2" and "x" give "2 x", and no arguments give an
  // empty text.
  std::string commandLineText;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLineText += ' ';
    commandLineText += argv[i];
  }

  int exitCode = 0;
  // Declared outside the block because the session is gone at the closing brace, while the text is
  // shown only after the console has shut down.
  std::string failureSummary;
  {
    // The inner block destroys the session before the port is closed and the console shut down, so
    // nothing in it can reach for a service that has already ended.
    auto session = std::make_unique<DoorSession>(host);
    try {
      // RunDoor turns a ProgramEnd from the run into an exit code and records that end itself. The
      // handler below is for other exceptions, so it has to choose the exit code and record the
      // end on its own.
      exitCode = RunDoor(*session, commandLineText);
    } catch (const std::exception& error) {
      // Never leave the node hung or the terminal raw: say why and end as any other end.
      PrintLocalLine(session->terminal, "");
      PrintLocalLine(session->terminal, std::string(" Verdax stopped: ") + error.what());
      session->host.console.EchoToLog(std::string(" Verdax stopped: ") + error.what());
      exitCode = kExitStopped;
      RecordCallEnd(*session, std::string("stopped: ") + error.what());
    }
    // Taken after the end has been recorded on either path, and while the session still exists to
    // be asked.
    failureSummary = WriteFailureSummary(*session);
  }
  // From here a further hang-up signal changes nothing: the tidy-up runs whole.
  NoteEndBegun();
  link->ClosePort();
  console->Shutdown();
  // After the terminal is restored, so it is the last thing the sysop sees.
  if (!failureSummary.empty()) console->ReportToStandardError(failureSummary);
  // Comes after the port and console are finished with; the normal return then lets the services'
  // destructors run.
  files->RemoveRunDirectory();
  return exitCode;
}
