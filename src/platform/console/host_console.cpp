#include "platform/console/host_console.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/host_factories.h"
#include "platform/console/key_decoder.h"
#include "platform/monotonic_clock.h"
#include "platform/console/screen_dump.h"
#include "platform/console/terminal_claim.h"

namespace verdax {

namespace {

// Bounds on what the keyboard may pile up while the door is busy.
constexpr size_t kMaxPendingBytes = 4096;
constexpr size_t kMaxQueuedKeys = 64;
// How long the rest of an escape sequence may take to arrive.
constexpr int kSequenceWaitMs = 30;
constexpr uint8_t kLampRowAttribute = 0x70;
// The shared screen file is written at most this often.
constexpr int64_t kShareEveryMs = 250;

const std::string kF12 = std::string{'\0', kScanF12};

constexpr std::string_view kOthersScreenNote =
    "verdax: this terminal is another Verdax door's local screen; this door leaves it alone "
    "and runs without one (as with VERDAX_CONSOLE=none)\n";

void WriteToStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(2, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

std::string LampRowText(bool numLock, bool capsLock) {
  return std::string(" F12=NumLock  NUM ") + (numLock ? "on " : "off") + "  CAPS " +
         (capsLock ? "on " : "off") + " ";
}

void OverlayLampRow(ScreenFrame& frame, bool numLock, bool capsLock) {
  // Row 25 also carries the transfer's progress and result: the lamps take
  // only the blank cells at its end, in a short form when the long one does
  // not fit, and give way altogether to a line that fills the row.
  const size_t rowStart = frame.cells.size() - kScreenColumns;
  size_t blanks = 0;
  while (blanks < kScreenColumns &&
         frame.cells[frame.cells.size() - 1 - blanks].character == ' ') {
    ++blanks;
  }
  std::string lamps = LampRowText(numLock, capsLock);
  // One blank is left between the row's text and the lamps.
  const size_t room = blanks == kScreenColumns ? blanks : blanks - std::min<size_t>(blanks, 1);
  if (lamps.size() > room) {
    lamps = std::string(" NUM ") + (numLock ? "on " : "off") + " CAPS " + (capsLock ? "on " : "off");
  }
  if (lamps.size() > room) return;
  const size_t start = rowStart + kScreenColumns - lamps.size();
  for (size_t i = 0; i < lamps.size(); ++i) {
    frame.cells[start + i] = {static_cast<uint8_t>(lamps[i]), kLampRowAttribute};
  }
}

HostConsole::HostConsole(HostConsoleOptions options)
    : terminal_(std::move(options.terminal)),
      dumpPath_(std::move(options.dumpPath)),
      screenToStandardError_(options.screenToStandardError),
      standardErrorIsCaller_(options.standardErrorIsCaller),
      standardErrorIsOthersScreen_(options.standardErrorIsOthersScreen),
      environment_(options.environment) {}

HostConsole::~HostConsole() {
  if (terminal_) terminal_->Restore();
}

// --- keyboard ---

void HostConsole::PumpKeyboard() {
  if (!terminal_ || shutDown_) return;
  if (pendingBytes_.size() < kMaxPendingBytes) {
    pendingBytes_ += terminal_->ReadAvailable(kMaxPendingBytes - pendingBytes_.size());
  }
  while (!pendingBytes_.empty()) {
    DecodedKey decoded = DecodeKey(pendingBytes_, true);
    if (decoded.consumed == 0) {
      // Part of a sequence: give the rest a moment, else take it as it is.
      if (terminal_->WaitReadable(kSequenceWaitMs)) {
        const size_t before = pendingBytes_.size();
        pendingBytes_ += terminal_->ReadAvailable(kMaxPendingBytes - pendingBytes_.size());
        if (pendingBytes_.size() > before) continue;
      }
      decoded = DecodeKey(pendingBytes_, false);
    }
    pendingBytes_.erase(0, std::max<size_t>(decoded.consumed, 1));
    if (!decoded.key.empty()) Deliver(std::move(decoded.key));
  }
}

void HostConsole::Deliver(std::string key) {
  if (key == kF12 && LampsEmulated()) {
    numLock_ = !numLock_;  // F12 stands for the NumLock key
    return;
  }
  if (keys_.size() < kMaxQueuedKeys) keys_.push_back(std::move(key));
}

bool HostConsole::KeyWaiting() {
  PumpKeyboard();
  return !keys_.empty();
}

std::string HostConsole::ReadKey() {
  PumpKeyboard();
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void HostConsole::DiscardTypedAhead() {
  if (!terminal_ || shutDown_) return;
  if (environment_ != nullptr &&
      LinkUsesDevice(CallerLinkSettings(*environment_), ControllingTerminalIdentity()))
    return;
  terminal_->DiscardInput();
  pendingBytes_.clear();
  keys_.clear();
}

int HostConsole::KeyboardDescriptor() const { return terminal_ ? terminal_->Descriptor() : -1; }

// --- lamps and speaker ---

bool HostConsole::NumLockIsOn() { return LampsEmulated() ? numLock_ : terminal_->NumLockFlag(); }

void HostConsole::SetNumLock(bool on) {
  if (LampsEmulated()) {
    numLock_ = on;
  } else {
    terminal_->SetLockFlags(on, terminal_->CapsLockFlag());
  }
}

bool HostConsole::CapsLockIsOn() { return LampsEmulated() ? capsLock_ : terminal_->CapsLockFlag(); }

void HostConsole::SetCapsLock(bool on) {
  if (LampsEmulated()) {
    capsLock_ = on;
  } else {
    terminal_->SetLockFlags(terminal_->NumLockFlag(), on);
  }
}

void HostConsole::Sound(int hz) {
  if (terminal_) terminal_->Sound(hz);
}

void HostConsole::NoSound() {
  if (terminal_) terminal_->Sound(0);
}

// --- drawing ---

void HostConsole::Present() {
  if (shutDown_) return;
  const uint64_t generation = screen_.Generation();
  if (terminal_) {
    const bool lampsChanged =
        LampsEmulated() && (numLock_ != drawnNumLock_ || capsLock_ != drawnCapsLock_);
    if (generation != drawnGeneration_ || lampsChanged) {
      ScreenFrame frame = FrameOf(screen_);
      if (LampsEmulated()) OverlayLampRow(frame, numLock_, capsLock_);
      if (!terminal_->Write(renderer_.Render(frame))) renderer_.Invalidate();
      drawnGeneration_ = generation;
      drawnNumLock_ = numLock_;
      drawnCapsLock_ = capsLock_;
    }
  }
  if (!dumpPath_.empty() && generation != dumpedGeneration_) WriteDump(false);
  if (!sharePath_.empty()) WriteShared(false);
}

void HostConsole::ShareScreen(const std::string& hostPath) {
  shared_.reset();  // removes the old file, while it is still ours
  sharePath_ = hostPath;
  sharePending_ = false;
  if (!sharePath_.empty()) WriteShared(true);
}

int64_t HostConsole::PresentDueInMs() {
  if (!sharePending_) return -1;
  return std::max<int64_t>(0, pendingSinceMs_ + kShareEveryMs - MonotonicNowMs());
}

void HostConsole::PresentHeldBack() {
  if (sharePending_ && !shutDown_) WriteShared(true);
}

void HostConsole::WriteShared(bool now) {
  const uint64_t generation = screen_.Generation();
  const bool changed = generation != sharedGeneration_ || numLock_ != sharedNumLock_ ||
                       capsLock_ != sharedCapsLock_;
  if (!now && !sharePending_ && !changed) return;
  // A change is held back a quarter second at most: its frame is written as
  // the door starts waiting for its caller (PresentHeldBack), or when the
  // quarter second is up in a long paced drawing. A screen drawn in many
  // pieces is framed once, and meanwhile only the clock is read.
  const int64_t at = MonotonicNowMs();
  if (!now) {
    if (!sharePending_) {
      sharePending_ = true;
      pendingSinceMs_ = at;
    }
    if (at - pendingSinceMs_ < kShareEveryMs) return;
  }
  sharedGeneration_ = generation;
  sharedNumLock_ = numLock_;
  sharedCapsLock_ = capsLock_;
  sharePending_ = false;
  ScreenFrame frame = FrameOf(screen_);
  if (LampsEmulated()) OverlayLampRow(frame, numLock_, capsLock_);
  // Made once, then updated in place; one that cannot be made is tried
  // again at the next change.
  if (shared_) {
    shared_->Write(frame);
  } else {
    shared_ = SharedScreenFile::Create(sharePath_, frame);
  }
}

void HostConsole::Redraw() {
  if (shutDown_) return;
  if (terminal_) terminal_->ApplyRawMode();
  renderer_.Invalidate();
  drawnGeneration_ = UINT64_MAX;
}

void HostConsole::WriteDump(bool evenIfUnchanged) {
  dumpedGeneration_ = screen_.Generation();
  std::string text = ScreenAsUtf8Text(screen_);
  if (!evenIfUnchanged && text == dumpedText_) return;
  // A dump that cannot be written is tried again at the next change.
  if (ReplaceFileWith(dumpPath_, text)) {
    dumpedText_ = std::move(text);
  } else {
    dumpedText_.clear();
  }
}

void HostConsole::EchoToLog(std::string_view line) {
  if (!terminal_ && screenToStandardError_) WriteToStandardError(std::string(line) + "\n");
}

void HostConsole::ReportAtEnd(std::string_view line) {
  if (!terminal_) {
    EchoToLog(line);
  } else if (!standardErrorIsCaller_) {
    endReport_.emplace_back(line);
  }
}

void HostConsole::Shutdown() {
  if (shutDown_) return;
  Present();
  if (!dumpPath_.empty()) WriteDump(true);
  shared_.reset();
  sharePath_.clear();
  sharePending_ = false;
  shutDown_ = true;
  if (terminal_) {
    terminal_->Sound(0);
    terminal_->Restore();
    for (const std::string& line : endReport_) WriteToStandardError(line + "\n");
  } else if (screenToStandardError_ && !standardErrorIsOthersScreen_) {
    std::string text = ScreenAsUtf8Text(screen_);
    while (text.size() >= 2 && text.ends_with("\n\n")) text.pop_back();  // no blank tail
    WriteToStandardError(text);
  }
}

void HostConsole::ReportToStandardError(std::string_view line) {
  // A stdio door's standard error is often the caller's own pty: the
  // report would land in the middle of the caller's screen.
  if (standardErrorIsCaller_) return;
  WriteToStandardError(std::string(line) + "\n");
  // Standard error may be the terminal the local screen is drawn on.
  Redraw();
}

// --- making it ---

namespace {

bool ConsoleWanted(const Environment& environment) {
  std::string mode = environment.Get("VERDAX_CONSOLE").value_or("auto");
  std::transform(mode.begin(), mode.end(), mode.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return mode != "none";
}

}  // namespace

std::unique_ptr<Console> MakeHostConsole(const Environment& environment) {
  const std::vector<std::string> linkSettings = CallerLinkSettings(environment);
  HostConsoleOptions options;
  bool othersScreen = false;
  if (ConsoleWanted(environment) &&
      !LinkUsesDevice(linkSettings, ControllingTerminalIdentity())) {
    options.terminal = ConsoleTerminal::Open(TerminalClaimDirectory(), &othersScreen);
  }
  options.dumpPath = environment.Get("VERDAX_SCREEN_DUMP").value_or("");
  options.environment = &environment;
  options.standardErrorIsCaller = LinkUsesDevice(linkSettings, DescriptorIdentity(2));
  options.screenToStandardError = !options.terminal && !options.standardErrorIsCaller;
  if (othersScreen) {
    options.standardErrorIsOthersScreen = DescriptorIdentity(2) == ControllingTerminalIdentity();
    if (!options.standardErrorIsCaller) WriteToStandardError(kOthersScreenNote);
  }
  return std::make_unique<HostConsole>(std::move(options));
}

}  // namespace verdax
