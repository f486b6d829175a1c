// platform/: the only code that calls the OS: caller links, console, clock, files and the
// program runner, each with real, null and in-memory implementations.
// Everything the door reaches outside itself, gathered for passing around.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/program_runner.h"
#include "platform/serial_link.h"

namespace verdax {

struct Host {
  SerialLink& link;  // closed until OpenPort; the host link picks its kind there
  Console& console;
  Clock& clock;
  FileServices& files;
  ProgramRunner& runner;
  Environment& environment;
};

}  // namespace verdax
