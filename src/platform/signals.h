// The signals that end a call, the pipe that wakes a wait when one comes,
// and the descriptors whose modes must be put back on every way out.
#pragma once

#include <string>

namespace verdax {

// Read end of the wake pipe (non-blocking), -1 before InstallSignalHandlers.
[[nodiscard]] int SignalWakeDescriptor();
// Empties the wake pipe after a wait woke on it.
void DrainSignalWake();

// Open caller links, so a hang-up before any was opened ends the run at
// once. Closing one begins the end of the run.
void NoteLinkOpened();
void NoteLinkClosed();

// The run's private directory, so a run that a signal ends removes it too
// (empty path: there is none now). It holds files only.
void NoteRunDirectory(const std::string& path);

// What puts the sysop's terminal back (the console's, once it has made it
// raw): called on every way out a signal takes, so it must be
// async-signal-safe. The latest one noted is the one called.
void NoteTerminalRestore(void (*restore)());

// Keeps fd's terminal modes (when it is a terminal) and file status flags,
// so they can be put back at close, at exit and from a signal handler.
// False when there is no free slot.
bool RememberDescriptorModes(int fd);
// Puts fd's remembered modes back and forgets them.
void RestoreDescriptorModes(int fd);
// Every remembered descriptor back as it was. Async-signal-safe.
void RestoreAllDescriptorModes();

}  // namespace verdax
