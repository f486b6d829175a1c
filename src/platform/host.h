// platform/: the host layer's interfaces, headers only: the caller link, console, clock,
// files, program runner and the host's few shared services; link/, console/ and host/ hold
// their implementations on this host, and the tests keep an in-memory one.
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
