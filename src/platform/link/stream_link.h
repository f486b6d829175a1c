// An open caller link on host descriptors: a bounded receive buffer filled
// without waiting, sends that wait in poll() but never forever, the carrier
// from the modem lines, the peer's hang-up or a hang-up signal, XON/XOFF and
// the telnet protocol where the port asks for them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/link/telnet_codec.h"

namespace verdax {

struct StreamEnds {
  int input = -1;
  int output = -1;
  bool closeAtEnd = true;   // the link's own descriptors (not stdin/stdout)
  bool modemLines = false;  // a serial device whose DCD is the carrier
  bool xonXoff = false;     // 17 and 19 from the caller are flow control
  bool telnet = false;
  bool lost = false;        // opened already without a caller (a wait for one was cut off)
  // A peer that takes none of the output waiting for it for this long is gone.
  int64_t stalledMs = 60'000;
};

class StreamLink {
 public:
  // Beyond this many unread bytes the link stops reading until the door
  // reads; where XON/XOFF apply it reads on and drops the bytes beyond.
  static constexpr size_t kReceiveLimit = 64 * 1024;
  // Beyond this many telnet answers not yet taken by the peer the link stops
  // reading it, so a peer that asks without end and never reads is held off.
  static constexpr size_t kReplyLimit = 16 * 1024;

  explicit StreamLink(StreamEnds ends);
  ~StreamLink();
  StreamLink(const StreamLink&) = delete;
  StreamLink& operator=(const StreamLink&) = delete;

  void Send(std::string_view bytes);
  [[nodiscard]] bool DataWaiting();
  [[nodiscard]] int ReadByte();
  void FlushInput();
  [[nodiscard]] bool CarrierLost();
  // Takes what the descriptor holds, without waiting.
  void Pump();
  // The door slept: the line is read again at the next carrier check or
  // look for data, even if it was found empty before.
  void Slept() { drained_ = false; }

  [[nodiscard]] int InputDescriptor() const { return ends_.input; }
  [[nodiscard]] int OutputDescriptor() const { return ends_.output; }
  // The output descriptor while output waits there for room (a wait watches
  // it, so the output moves and a peer that never takes it is found gone); -1
  // when nothing waits.
  [[nodiscard]] int PendingOutputDescriptor() const;
  [[nodiscard]] bool IsTelnet() const { return codec_ != nullptr; }

  // --- for a child program that talks through the link ---
  // While on, every data byte passes: no XON/XOFF, no held output, and on a
  // telnet link no line-end folding once the peer sends binary.
  void SetPassThrough(bool on);
  // The bytes received and not yet read, taken out of the buffer.
  [[nodiscard]] std::string TakeReceived();
  // Sends all of it; false when the carrier went.
  bool SendAll(std::string_view data);
  // While a relay carries a program's bytes, telnet answers wait for it
  // (ForLine), so none lands between the pieces of a relayed write.
  void SetRelayed(bool on) { relayed_ = on; }
  // The wire bytes for data from the program: the telnet answers waiting,
  // then the data in the link's encoding.
  [[nodiscard]] std::string ForLine(std::string_view data);
  // One write without waiting: the bytes written, 0 when the line has no
  // room now, -1 when the caller is gone.
  long WriteSome(std::string_view wire);
  // Writes all the wire bytes, waiting as a send does; false when the caller went.
  bool WriteWireAll(std::string_view wire);

 private:
  // Pump for the carrier checks and looks for data: no read while the line
  // is known empty since the last sleep (a key's answer would otherwise read
  // an empty line once for every look at it).
  void Take();
  // Reads what there is into readBuffer_, without waiting.
  [[nodiscard]] std::string_view ReadAvailable();
  [[nodiscard]] size_t ReadSize() const;  // what the next read asks for
  [[nodiscard]] size_t Unread() const { return received_.size() - readPosition_; }
  [[nodiscard]] bool FlowControlled() const { return ends_.xonXoff && !passThrough_; }
  // Whether Pump reads the descriptor now.
  [[nodiscard]] bool TakesInput() const;
  // Writes what it can of the telnet answers, without waiting.
  void WriteReplies();
  void NoteOutputMoved();
  void TakeInput(std::string_view data);
  // Writes the wire bytes, waiting while the link is busy or held.
  // The carrier as known without reading: a loss seen already, a hang-up
  // signal, a serial device's DCD.
  bool LineDropped();
  bool WriteAll(std::string_view wire);
  bool WriteWire(std::string_view wire);
  void MarkLost() { lost_ = true; }

  static constexpr size_t kReadChunk = 4096;

  StreamEnds ends_;
  std::array<char, kReadChunk> readBuffer_;
  std::unique_ptr<TelnetCodec> codec_;
  std::string received_;
  size_t readPosition_ = 0;
  std::string replies_;  // telnet answers not yet written
  int64_t outputMovedMs_ = 0;  // output last taken by the peer, or first left waiting
  bool lost_ = false;
  bool held_ = false;  // XOFF from the caller
  bool writing_ = false;
  bool passThrough_ = false;
  bool relayed_ = false;
  bool drained_ = false;  // a read found the line empty, and the door has not slept since
  // A terminal device (a serial port or a pty): the kernel does its XON/XOFF
  // and a hang-up fails the write itself (EIO), so the door's own sends look
  // at the carrier without reading the line. On the other links a send takes
  // the input first, for the caller's XOFF, telnet answers and the peer's end.
  bool terminalLine_ = false;
};

}  // namespace verdax
