// platform/link/: the caller's line (serial, pty, stdio, socket, telnet) and the programs given it.
// The COM-port dispatcher: OpenPort reads the port's host setting and opens
// the stream it names; a port that cannot be opened stays closed.
#pragma once

#include <memory>
#include <string>

#include "platform/environment.h"
#include "platform/serial_link.h"
#include "platform/link/stream_link.h"

namespace verdax {

class HostLink : public SerialLink {
 public:
  // stalledMs: how long a peer may leave output untaken before it counts as gone.
  explicit HostLink(const Environment& environment, int64_t stalledMs = StreamEnds{}.stalledMs)
      : environment_(environment), stalledMs_(stalledMs) {}

  void OpenPort(int16_t portSpec, int16_t& irq, int16_t wordLength, int16_t parity, int32_t baud,
                int16_t handshake, int16_t fossilSwitch) override;
  void SendText(std::string_view bytes) override;
  int16_t DataWaiting() override;
  int16_t ReadByte() override;
  void FlushInput() override;
  int16_t CarrierLost() override;
  void ClosePort() override;
  bool IsOpen() const override { return stream_ != nullptr; }
  int InputDescriptor() const override;
  int PendingOutputDescriptor() const override;
  void Service() override;
  void Slept() override;

  std::string OpenProblem() const override { return openProblem_; }
  PortProblem OpenProblemKind() const override { return openProblemKind_; }
  HandleKind InheritedHandle(int handle) const override;
  // The open stream, for the program runner; nullptr when closed.
  [[nodiscard]] StreamLink* Stream() { return stream_.get(); }

 private:
  const Environment& environment_;
  int64_t stalledMs_;
  std::unique_ptr<StreamLink> stream_;
  std::string openProblem_;
  PortProblem openProblemKind_ = PortProblem::kNone;
};

}  // namespace verdax
