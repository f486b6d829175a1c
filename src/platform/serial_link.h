// The caller link: the seven serial-kit operations the door relies on.
// Implementations: a closed link, the in-memory link of the tests, and the
// host links (device, stdio, fd, connect, telnet) made by MakeHostLink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace verdax {

// Why the last OpenPort left a port closed.
enum class PortProblem {
  kNone,       // it opened, or no port was asked for
  kNotSet,     // the port has no link setting
  kNotOpened,  // the setting could not be read or opened
};

// What an inherited descriptor is, as far as carrying a caller's line goes.
enum class HandleKind {
  kNotOpen,          // the door has no such descriptor
  kFile,             // a regular file (or a directory)
  kUnconnectedSocket,
  kConnectedSocket,  // a socket with a peer: a caller's line
  kTerminal,         // a serial line or a pty
  kOther,            // a pipe, /dev/null and the like
};

class SerialLink {
 public:
  virtual ~SerialLink() = default;

  // portSpec 0 = no port (the link stays closed); 1..4 = COM1..COM4; larger = UART base address.
  virtual void OpenPort(int16_t portSpec, int16_t& irq, int16_t wordLength, int16_t parity,
                        int32_t baud, int16_t handshake, int16_t fossilSwitch) = 0;
  // Sends every byte in order; stops at a carrier loss; never blocks forever.
  virtual void SendText(std::string_view bytes) = 0;
  // Non-zero when received bytes wait (0 once the carrier is lost).
  [[nodiscard]] virtual int16_t DataWaiting() = 0;
  // Next received byte 0..255, 0 when none waits.
  [[nodiscard]] virtual int16_t ReadByte() = 0;
  virtual void FlushInput() = 0;
  // Non-zero when the carrier is lost; 0 when no port is open.
  [[nodiscard]] virtual int16_t CarrierLost() = 0;
  virtual void ClosePort() = 0;

  // Host extras, not part of the serial kit.
  [[nodiscard]] virtual bool IsOpen() const = 0;
  // Why the last OpenPort left the port closed, as one line for the sysop
  // ("Link VERDAX_COM1=/dev/ttyS0 not opened: No such file or directory");
  // "" when it opened or no port was asked for.
  [[nodiscard]] virtual std::string OpenProblem() const { return {}; }
  [[nodiscard]] virtual PortProblem OpenProblemKind() const {
    return OpenProblem().empty() ? PortProblem::kNone : PortProblem::kNotOpened;
  }
  // What descriptor handle of the door's is, for a drop file that names one.
  [[nodiscard]] virtual HandleKind InheritedHandle(int handle) const {
    static_cast<void>(handle);
    return HandleKind::kNotOpen;
  }
  // Descriptor a wait can sleep on for incoming bytes; -1 when there is none.
  [[nodiscard]] virtual int InputDescriptor() const { return -1; }
  // Descriptor a wait also watches for room, while the link holds output it
  // could not write yet (Service then moves it on); -1 when it holds none.
  [[nodiscard]] virtual int PendingOutputDescriptor() const { return -1; }
  // Lets the link pull pending bytes off its descriptor into its buffer
  // (the telnet link decodes here). Called by waits after a wake-up.
  virtual void Service() {}
  // Called by waits after every sleep: bytes may have come in since the link
  // last found its line empty. Until then a carrier check or a look for data
  // trusts that finding and does not read the line again.
  virtual void Slept() {}
};

// A link that is never opened: sends nothing, receives nothing, carrier never lost.
class ClosedLink : public SerialLink {
 public:
  void OpenPort(int16_t, int16_t&, int16_t, int16_t, int32_t, int16_t, int16_t) override {}
  void SendText(std::string_view) override {}
  int16_t DataWaiting() override { return 0; }
  int16_t ReadByte() override { return 0; }
  void FlushInput() override {}
  int16_t CarrierLost() override { return 0; }
  void ClosePort() override {}
  bool IsOpen() const override { return false; }
};

}  // namespace verdax
