#include "platform/link/stream_link.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/host_factories.h"
#include "platform/monotonic_clock.h"
#include "platform/signals.h"

namespace verdax {
namespace {

constexpr char kXon = 17;
constexpr char kXoff = 19;
// How long a closing serial device may take to send what it still holds.
constexpr int kDrainAtCloseMs = 2000;
// Device numbers of pty slaves: /dev/pts/N, and the old BSD /dev/ttyp0.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;
constexpr unsigned kLegacyPtySlaveMajor = 3;

// A pty: its slave's output queue always reads empty, and flushing it
// destroys what the other side has not read yet.
bool IsPseudoTerminal(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  const unsigned kind = major(status.st_rdev);
  return (kind >= kPtySlaveMajorFirst && kind <= kPtySlaveMajorLast) || kind == kLegacyPtySlaveMajor;
}

// Lets a closing line send what it still holds. Only a line that still holds
// output at the deadline (its peer holds flow control) is flushed, so close()
// cannot hang on it; a pty is never flushed: closing its slave keeps what the
// board has not read.
void DrainTerminalOutput(int fd) {
  if (IsPseudoTerminal(fd)) return;
  const int64_t deadline = MonotonicNowMs() + kDrainAtCloseMs;
  int queued = 0;
  while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && MonotonicNowMs() < deadline) {
    poll(nullptr, 0, 20);
  }
  if (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) tcflush(fd, TCOFLUSH);
}

}  // namespace

StreamLink::StreamLink(StreamEnds ends)
    : ends_(ends),
      lost_(ends.lost),
      terminalLine_(!ends.telnet && ends.input >= 0 && isatty(ends.input) != 0 &&
                    isatty(ends.output) != 0) {
  if (ends_.telnet) {
    codec_ = std::make_unique<TelnetCodec>();
    replies_ = codec_->Start();
  }
  NoteLinkOpened();
  if (!replies_.empty() && !lost_) WriteAll(std::exchange(replies_, {}));
}

StreamLink::~StreamLink() {
  const bool terminal = ends_.output >= 0 && isatty(ends_.output);
  if (terminal && !lost_ && !HangUpSignalled()) DrainTerminalOutput(ends_.output);
  RestoreDescriptorModes(ends_.input);
  RestoreDescriptorModes(ends_.output);
  if (ends_.closeAtEnd) {
    if (ends_.input >= 0) close(ends_.input);
    if (ends_.output >= 0 && ends_.output != ends_.input) close(ends_.output);
  }
  NoteLinkClosed();
}

void StreamLink::Send(std::string_view bytes) {
  if (bytes.empty() || (terminalLine_ && !passThrough_ ? LineDropped() : CarrierLost())) return;
  if (!codec_ && replies_.empty()) {
    WriteAll(bytes);  // the bytes as they are: no copy
    return;
  }
  std::string wire = std::exchange(replies_, {});
  if (codec_) {
    wire += codec_->Encode(bytes);
  } else {
    wire.append(bytes);
  }
  WriteAll(wire);
}

bool StreamLink::DataWaiting() {
  // Bytes taken in already are handed over without another read: a chunk of
  // n bytes then costs one look at the line, not n + 1.
  if (lost_ || HangUpSignalled()) return false;
  if (readPosition_ < received_.size()) return true;
  if (CarrierLost()) return false;
  return readPosition_ < received_.size();
}

int StreamLink::ReadByte() {
  if (readPosition_ >= received_.size()) Pump();
  if (readPosition_ >= received_.size()) return 0;
  const auto byte = static_cast<unsigned char>(received_[readPosition_++]);
  if (readPosition_ == received_.size()) {
    received_.clear();
    readPosition_ = 0;
  }
  return byte;
}

void StreamLink::FlushInput() {
  // What the line holds now goes, read afresh: an earlier read that found it
  // empty says nothing of the keys that came since.
  Pump();
  received_.clear();
  readPosition_ = 0;
}

bool StreamLink::CarrierLost() {
  if (lost_ || HangUpSignalled()) return true;
  Take();
  return LineDropped();
}

bool StreamLink::LineDropped() {
  if (lost_ || HangUpSignalled()) return true;
  if (ends_.modemLines) {
    int lines = 0;
    if (ioctl(ends_.input, TIOCMGET, &lines) == 0 && (lines & TIOCM_CAR) == 0) MarkLost();
  }
  return lost_;
}

void StreamLink::Pump() {
  drained_ = false;
  Take();
}

void StreamLink::Take() {
  if (lost_ || ends_.input < 0) return;
  WriteReplies();
  while (!lost_ && !drained_ && TakesInput()) {
    const size_t asked = ReadSize();
    const std::string_view bytes = ReadAvailable();
    // A short read tells the line had no more: no read to find that out.
    drained_ = bytes.size() < asked;
    if (bytes.empty()) break;
    if (!codec_) {
      TakeInput(bytes);
    } else {
      TakeInput(codec_->Decode(bytes));
      if (replies_.empty()) NoteOutputMoved();  // the answers' wait starts now
      replies_ += codec_->TakeReplies();
    }
  }
}

bool StreamLink::TakesInput() const {
  // Flow control bytes are read whatever the buffer holds: an XON behind a
  // full buffer would otherwise never be seen.
  return replies_.size() < kReplyLimit && (Unread() < kReceiveLimit || FlowControlled());
}

void StreamLink::WriteReplies() {
  // Answers read during a send wait for its end, so they never land inside
  // one of its sequences; the send itself watches the peer meanwhile.
  if (replies_.empty() || writing_ || relayed_) return;
  const ssize_t written = write(ends_.output, replies_.data(), replies_.size());
  if (written > 0) {
    replies_.erase(0, static_cast<size_t>(written));
    NoteOutputMoved();
  } else if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    MarkLost();  // a reset: the peer is gone
  } else if (MonotonicNowMs() - outputMovedMs_ >= ends_.stalledMs) {
    MarkLost();
  }
}

void StreamLink::NoteOutputMoved() { outputMovedMs_ = MonotonicNowMs(); }

int StreamLink::PendingOutputDescriptor() const {
  return !lost_ && !replies_.empty() && !writing_ ? ends_.output : -1;
}

size_t StreamLink::ReadSize() const {
  // A full buffer is read on only for flow control: a whole chunk then.
  const size_t room = kReceiveLimit - std::min(kReceiveLimit, Unread());
  return room == 0 ? kReadChunk : std::min(room, kReadChunk);
}

std::string_view StreamLink::ReadAvailable() {
  for (;;) {
    const ssize_t count = read(ends_.input, readBuffer_.data(), ReadSize());
    if (count > 0) return {readBuffer_.data(), static_cast<size_t>(count)};
    if (count < 0 && errno == EINTR) continue;
    // End of input, a hang-up (EIO on a pty whose other side closed) or a reset.
    if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) MarkLost();
    return {};
  }
}

void StreamLink::TakeInput(std::string_view data) {
  if (readPosition_ > 0 && readPosition_ == received_.size()) {
    received_.clear();
    readPosition_ = 0;
  }
  for (const char byte : data) {
    if (FlowControlled() && (byte == kXon || byte == kXoff)) {
      held_ = byte == kXoff;
      continue;
    }
    // Typed ahead beyond the buffer: dropped (only read at all for the flow control).
    if (Unread() < kReceiveLimit) received_ += byte;
  }
}

void StreamLink::SetPassThrough(bool on) {
  passThrough_ = on;
  drained_ = false;  // a program ran, or is to run, on the line meanwhile
  if (on) held_ = false;
  if (codec_) codec_->SetFolding(!(on && codec_->PeerSendsBinary()));
}

std::string StreamLink::TakeReceived() {
  std::string bytes = received_.substr(readPosition_);
  received_.clear();
  readPosition_ = 0;
  return bytes;
}

bool StreamLink::SendAll(std::string_view data) {
  Send(data);
  return !lost_ && !HangUpSignalled();
}

std::string StreamLink::ForLine(std::string_view data) {
  std::string wire = std::exchange(replies_, {});
  if (codec_) {
    wire += codec_->Encode(data);
  } else {
    wire.append(data);
  }
  return wire;
}

long StreamLink::WriteSome(std::string_view wire) {
  if (lost_ || HangUpSignalled() || LineDropped()) return -1;
  if (wire.empty()) return 0;
  const ssize_t count = write(ends_.output, wire.data(), wire.size());
  if (count > 0) {
    NoteOutputMoved();
    return static_cast<long>(count);
  }
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  MarkLost();
  return -1;
}

bool StreamLink::WriteWireAll(std::string_view wire) {
  if (wire.empty()) return !lost_;
  return WriteAll(wire);
}

bool StreamLink::WriteAll(std::string_view wire) {
  writing_ = true;
  const bool sent = WriteWire(wire);
  writing_ = false;
  return sent;
}

bool StreamLink::WriteWire(std::string_view wire) {
  size_t done = 0;
  // The clock is read once a write leaves something to wait for, and once
  // at the end when anything went: a send that goes out at once reads it once.
  int64_t lastProgress = -1;
  bool moved = false;
  while (done < wire.size()) {
    if (lost_ || HangUpSignalled()) break;
    if (!held_) {
      const ssize_t count = write(ends_.output, wire.data() + done, wire.size() - done);
      if (count > 0) {
        done += static_cast<size_t>(count);
        lastProgress = -1;
        moved = true;
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        MarkLost();
        break;
      }
    }
    const int64_t now = MonotonicNowMs();
    if (lastProgress < 0) {
      lastProgress = now;
      if (moved) outputMovedMs_ = now;
    }
    const int64_t waited = now - lastProgress;
    if (waited >= ends_.stalledMs) {
      MarkLost();
      break;
    }
    // Wait for room, for the caller's XON, or for a hang-up signal; a serial
    // device is looked at every second for its carrier.
    pollfd fds[3];
    nfds_t count = 0;
    if (!held_) fds[count++] = {ends_.output, POLLOUT, 0};
    const bool readInput = ends_.input >= 0 && TakesInput();
    if (readInput) fds[count++] = {ends_.input, POLLIN, 0};
    if (SignalWakeDescriptor() >= 0) fds[count++] = {SignalWakeDescriptor(), POLLIN, 0};
    int timeout = static_cast<int>(ends_.stalledMs - waited);
    if (ends_.modemLines || !readInput) timeout = std::min(timeout, 1000);
    const int ready = poll(fds, count, timeout);
    drained_ = false;
    if (ready > 0 && readInput) Pump();
    if (ends_.modemLines && CarrierLost()) break;
  }
  if (moved) NoteOutputMoved();
  return done == wire.size() && !lost_;
}

}  // namespace verdax
