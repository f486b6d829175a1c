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
// A line end this soon after a prompt's wait began, with no key since the last
// answer, came with that answer (a button's own CR, CR LF, Enter after a hot
// key), not in reply to the prompt now shown.
constexpr int64_t kLineEndJoinMs = 500;

// Every byte the caller has sent and the door has not read yet, up to the cap;
// anything past the cap is thrown away with the rest of the chunk.
std::string ReadCallerChunk(SerialLink& link) {
  std::string chunk;
  while (link.DataWaiting() != 0 && chunk.size() < kMaxChunkBytes)
    chunk.push_back(static_cast<char>(link.ReadByte()));
  if (link.DataWaiting() != 0) link.FlushInput();
  return chunk;
}

// One answer of the keys typed ahead: up to and including its first CR (a
// RIP button's "N" CR stays whole, as does a CR LF that arrives alone); the
// rest waits for the next ReadLine, however many answers came in one read.
std::string TakeOneAnswer(Terminal& terminal) {
  std::string& bytes = terminal.typedAhead;
  std::size_t end = bytes.find(kReturn);
  end = end == std::string::npos ? bytes.size() : end + 1;
  if (end < bytes.size() && end == 1 && bytes[end] == kLineFeed) ++end;
  std::string chunk = bytes.substr(0, end);
  bytes.erase(0, end);
  return chunk;
}

// CR and LF at the front of the keys typed ahead that still belong to the
// last answer; whether anything was dropped.
bool DropLineEndsOfLastAnswer(Terminal& terminal) {
  std::string& bytes = terminal.typedAhead;
  const std::size_t keys = bytes.find_first_not_of("\r\n");
  const std::size_t dropped = keys == std::string::npos ? bytes.size() : keys;
  bytes.erase(0, dropped);
  return dropped > 0;
}

// The length of a terminal's report (a CSI sequence ending as replies do:
// cursor position R, device attributes c, status n, window t, modes y, x)
// at the front of bytes, or of a sequence cut off at the end of the read;
// 0 when bytes does not start with one.
std::size_t ReportLength(std::string_view bytes) {
  if (bytes.size() < 2 || bytes[0] != '\x1b' || bytes[1] != '[') return 0;
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x3f) ++i;
  if (i == bytes.size()) return i;  // the rest comes with the next read
  return std::string_view("Rcntyx").find(bytes[i]) != std::string_view::npos ? i + 1 : 0;
}

}  // namespace

bool HasKeys(std::string_view chunk) {
  std::size_t i = 0;
  while (i < chunk.size()) {
    if (chunk[i] == '\0') {
      ++i;
    } else if (const std::size_t report = ReportLength(chunk.substr(i)); report > 0) {
      i += report;
    } else {
      return true;
    }
  }
  return false;
}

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
  // A screen that sent nothing yet still takes only keys from now on.
  if (terminal.discardPending) DiscardTypedAhead(terminal);
  CheckCarrier(terminal);
  InputWatch watch(terminal);
  // Line ends that follow the last answer at once belong to it; one that
  // comes once this prompt has been up a while is an answer of its own.
  const int64_t joinUntilMs = host.clock.MonotonicMs() + kLineEndJoinMs;
  const auto answer = [&terminal, &watch](std::string text) {
    CheckCarrier(terminal);
    terminal.answerJustEnded = true;
    terminal.answerEndedMs = terminal.host.clock.MonotonicMs();
    watch.Answered();
    return text;
  };

  for (;;) {
    CheckCarrier(terminal);
    // Before any input is taken, so a caller who never stops typing still
    // meets the call's time limit.
    const int64_t untilNextLimit = watch.Check();
    const int rememberedRow = screen.CursorRow();
    const int rememberedColumn = screen.CursorColumn();
    std::string chunk;
    bool local = false;
    if (host.console.KeyWaiting()) {
      chunk = host.console.ReadKey();
      local = true;
    } else if (!terminal.typedAhead.empty() || host.link.DataWaiting() != 0) {
      if (terminal.typedAhead.empty()) {
        chunk = ReadCallerChunk(host.link);
        // A chunk cut at the cap is a flood, not keys: it stays one chunk.
        if (chunk.size() < kMaxChunkBytes) terminal.typedAhead.swap(chunk);
      }
      if (terminal.answerJustEnded && host.clock.MonotonicMs() > joinUntilMs)
        terminal.answerJustEnded = false;
      if (terminal.answerJustEnded && DropLineEndsOfLastAnswer(terminal)) {
        terminal.answerEndedMs = host.clock.MonotonicMs();
        watch.Activity();
        continue;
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
    // Only keys: a terminal's reports and NULs are not the caller typing,
    // so they neither keep an idle call alive nor part a line end from its answer.
    if (!local && !HasKeys(chunk)) continue;
    watch.Activity();  // any key counts, the sysop's too, and one that is ignored
    terminal.answerJustEnded = false;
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
    if (chunk.size() == 1 && chunk[0] == kReturn) return answer(lineText);
    // Printable is "greater than the byte 31" as texts compare, byte by byte
    // unsigned: a first byte of 32 or more, or 31 with more bytes after it.
    if (std::string_view(chunk) > std::string_view("\x1f", 1)) {
      host.link.SendText(chunk);  // echoed also in RIP mode
      screen.Print(chunk);
      lineText += chunk;
      if (lineText.size() >= 2) return answer(lineText);
      backspaceCount += chunk.size();
      CheckCarrier(terminal);
    }
    // Any other chunk (an extended key, Escape, Tab, a lone LF, CR LF) is ignored.
  }
}

}  // namespace verdax
