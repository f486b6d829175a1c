// The host's own implementations of the interfaces, made once by the entry point.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/program_runner.h"
#include "platform/serial_link.h"

namespace verdax {

// getenv.
std::unique_ptr<Environment> MakeHostEnvironment();
// Drive map from VERDAX_DRIVE_<L>; relative names from workingDirectory
// (the process's working directory when empty); run directory under TMPDIR.
std::unique_ptr<FileServices> MakeHostFileServices(const Environment& environment,
                                                   std::string workingDirectory = {});
// VERDAX_CONSOLE auto|none, VERDAX_SCREEN_DUMP; a terminal of its own only
// when the controlling terminal is not the caller link.
std::unique_ptr<Console> MakeHostConsole(const Environment& environment);
// The COM-port dispatcher: OpenPort picks device, stdio, fd:, connect:,
// telnet: from VERDAX_COM1..4, VERDAX_PORT_<HEX>, VERDAX_DIGI_PORT.
std::unique_ptr<SerialLink> MakeHostLink(const Environment& environment);
// Waits sleep in poll() on the link, the keyboard and the signal pipe.
std::unique_ptr<Clock> MakeHostClock(SerialLink& link, Console& console);
// fork/exec with the link as the child's standard input and output.
std::unique_ptr<ProgramRunner> MakeHostRunner(SerialLink& link, Console& console,
                                              FileServices& files);
// SIGPIPE ignored; SIGHUP and SIGTERM mark the caller gone (the links then
// report the carrier lost); SIGINT/SIGTERM restore the terminal on the way out.
void InstallSignalHandlers();
// True once SIGHUP or SIGTERM has arrived.
[[nodiscard]] bool HangUpSignalled();
// The run is ending (the entry point tidies up): a hang-up signal from now on
// only marks the caller gone, it no longer ends the run there and then.
void NoteEndBegun();

}  // namespace verdax
