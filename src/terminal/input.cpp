// Line input from the caller and the local keyboard, and the carrier watch.
#include "terminal/input.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "terminal/program_end.h"

namespace verdax {

namespace {

constexpr char kBackspace = 8;
constexpr char kDelete = 127;
constexpr char kReturn = 13;
constexpr char kLineFeed = 10;
// A caller who floods the line must not grow lineText without limit; real
// input (a key, a RIP button's text and its CRs) is far shorter.
constexpr std::size_t kMaxChunkBytes = 256;

// Every byte the caller has sent and the door has not read yet, up to the cap;
// anything past the cap is thrown away with the rest of the chunk.
std::string ReadCallerChunk(SerialLink& link) {
  std::string chunk;
  while (link.DataWaiting() != 0 && chunk.size() < kMaxChunkBytes)
    chunk.push_back(static_cast<char>(link.ReadByte()));
  if (link.DataWaiting() != 0) link.FlushInput();
  return chunk;
}

// Keys typed while a screen was drawn arrive as one chunk ("\r\r", "\rQ\r",
// "5\r7\r"). One answer is the chunk up to and including its first CR (a RIP
// button's "N" CR stays whole, as does CR LF); the rest waits for the next
// ReadLine, so the CR that answers this prompt is not lost with the bytes after it.
std::string TakeOneAnswer(Terminal& terminal) {
  std::string& bytes = terminal.typedAhead;
  std::size_t end = bytes.find(kReturn);
  end = end == std::string::npos ? bytes.size() : end + 1;
  if (end < bytes.size() && end == 1 && bytes[end] == kLineFeed) ++end;
  std::string chunk = bytes.substr(0, end);
  bytes.erase(0, end);
  return chunk;
}

}  // namespace

void CheckCarrier(Terminal& terminal) {
  if (terminal.host.link.CarrierLost() == 0) return;
  PrintLocalLine(terminal, "");
  PrintLocalLine(terminal, " Carrier Dropped - Returning to BBS.");
  terminal.host.link.ClosePort();
  EndProgram("carrier lost");
}

std::string ReadLine(Terminal& terminal) {
  Host& host = terminal.host;
  ScreenBuffer& screen = host.console.Screen();
  std::string lineText;
  std::size_t backspaceCount = 0;
  // Stale bytes went at the start of the screen (StartScreen); what the
  // caller typed since, while it was drawn, is the answer's.
  CheckCarrier(terminal);
  InputWatch watch(terminal);

  for (;;) {
    CheckCarrier(terminal);
    // Before any input is taken, so a caller who never stops typing still
    // meets the call's time limit.
    const int64_t untilNextLimit = watch.Check();
    const int rememberedRow = screen.CursorRow();
    const int rememberedColumn = screen.CursorColumn();
    std::string chunk;
    if (host.console.KeyWaiting()) {
      chunk = host.console.ReadKey();
    } else if (!terminal.typedAhead.empty() || host.link.DataWaiting() != 0) {
      if (terminal.typedAhead.empty()) {
        chunk = ReadCallerChunk(host.link);
        // A chunk cut at the cap is a flood, not keys: it stays one chunk.
        if (chunk.size() < kMaxChunkBytes) terminal.typedAhead.swap(chunk);
      }
      if (!terminal.typedAhead.empty()) chunk = TakeOneAnswer(terminal);
    } else {
      // Neither a caller nor a keyboard: nothing could ever end this wait, and
      // the node would be held until someone kills the door.
      if (!host.link.IsOpen() && !host.console.HasKeyboard()) {
        PrintLocalLine(terminal, "");
        PrintLocalLine(terminal, " No caller and no keyboard - Returning to BBS.");
        EndProgram("nobody to read from");
      }
      // Asleep until input, or until a limit has something to say.
      host.clock.WaitFor(kWaitLink | kWaitKeyboard, untilNextLimit);
      continue;
    }
    CheckCarrier(terminal);
    if (chunk.empty()) continue;
    watch.Activity();  // any key counts, the sysop's too, and one that is ignored
    // Terminals today send DEL for the Backspace key; taken as a printable
    // byte it would end a one-digit answer with the opposite of the caller's
    // correction.
    if (chunk.size() == 1 && chunk[0] == kDelete) chunk[0] = kBackspace;

    if (chunk.size() == 1 && chunk[0] == kBackspace) {
      if (backspaceCount == 0) continue;
      if (rememberedColumn > 1) {
        screen.Locate(rememberedRow, rememberedColumn - 1);
        screen.Print(" ");
        screen.Locate(rememberedRow, rememberedColumn - 1);
      }
      host.link.SendText("\b \b");
      --backspaceCount;
      lineText.resize(backspaceCount);
      continue;
    }
    if (chunk.size() == 1 && chunk[0] == kReturn) {
      CheckCarrier(terminal);
      return lineText;
    }
    // Printable is "greater than the byte 31" as texts compare, byte by byte
    // unsigned: a first byte of 32 or more, or 31 with more bytes after it.
    if (std::string_view(chunk) > std::string_view("\x1f", 1)) {
      host.link.SendText(chunk);  // echoed also in RIP mode
      screen.Print(chunk);
      lineText += chunk;
      if (lineText.size() >= 2) {
        CheckCarrier(terminal);
        return lineText;
      }
      backspaceCount += chunk.size();
      CheckCarrier(terminal);
    }
    // Any other chunk (an extended key, Escape, Tab, a lone LF, CR LF) is ignored.
  }
}

}  // namespace verdax
