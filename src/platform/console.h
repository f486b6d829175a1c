// The sysop's side of the machine: local screen, keyboard, lock lamps, speaker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen_buffer.h"

namespace verdax {

class Console {
 public:
  virtual ~Console() = default;

  [[nodiscard]] virtual ScreenBuffer& Screen() = 0;
  // Bytes through the console's ANSI driver onto the local screen.
  virtual void PrintThroughDos(std::string_view bytes) = 0;

  // Local keyboard, read without waiting. A key is one byte, or two bytes
  // (0 and the PC scan code) for cursor and function keys; "" when none.
  [[nodiscard]] virtual bool KeyWaiting() = 0;
  virtual std::string ReadKey() = 0;
  // Descriptor a wait can sleep on for keys; -1 when there is none.
  [[nodiscard]] virtual int KeyboardDescriptor() const { return -1; }
  // False when no key can ever arrive (no terminal of the door's own).
  [[nodiscard]] virtual bool HasKeyboard() const { return true; }
  // Drops every key typed before now (on a board's console, for someone
  // else): called once the caller's line is open, so they never reach the
  // caller's prompt. A terminal that is the caller's line keeps its input.
  virtual void DiscardTypedAhead() {}

  [[nodiscard]] virtual bool NumLockIsOn() = 0;
  virtual void SetNumLock(bool on) = 0;
  [[nodiscard]] virtual bool CapsLockIsOn() = 0;
  virtual void SetCapsLock(bool on) = 0;

  // Speaker: a tone of hz until NoSound (silent where the host has no speaker).
  virtual void Sound(int hz) = 0;
  virtual void NoSound() = 0;

  // Brings the sysop's terminal (and the screen dump) up to date.
  virtual void Present() = 0;
  // From now to the end of the run the local screen is also kept in this
  // file (host path) for a sysop's tool to show: updated in place when it
  // changes, at most a few times a second while it is drawn in paced pieces,
  // removed at Shutdown.
  virtual void ShareScreen(const std::string& hostPath) { static_cast<void>(hostPath); }
  // Milliseconds until a held-back write of the shared screen is due (0: now);
  // -1 when none is waiting. A wait sleeps no longer, then calls Present.
  [[nodiscard]] virtual int64_t PresentDueInMs() { return -1; }
  // A wait longer than that is about to begin (the door waits for its
  // caller): the held-back write is made now, so no wake is needed for it.
  virtual void PresentHeldBack() {}
  // The sysop's terminal may have been written on (a child program ran):
  // the next Present draws all of it again.
  virtual void Redraw() {}
  // Where the door has no terminal of its own, writes the line to standard
  // error (unless that is the caller link), so the board's log shows it.
  virtual void EchoToLog(std::string_view) {}
  // A line the sysop must be able to read after the run (why it could serve
  // nobody): on standard error, where no redraw of the local screen covers
  // it; with a terminal of the door's own, once that is restored at Shutdown.
  virtual void ReportAtEnd(std::string_view line) { EchoToLog(line); }
  // End of the run: terminal restored, last screen written where it belongs.
  virtual void Shutdown() = 0;

  // One line for the sysop's records on standard error (a failed write),
  // which outlasts the local screen's next redraw.
  virtual void ReportToStandardError(std::string_view line) { static_cast<void>(line); }
};

}  // namespace verdax
