// The caller's character set, at the edge of the caller link. The door
// composes every text in code page 437; a caller on a UTF-8 terminal gets
// those bytes as the glyphs' Unicode characters, and what they type is turned
// back into CP437 bytes. Transfers never pass here: the program runner holds
// the link underneath, so a download is raw bytes always.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/serial_link.h"

namespace verdax {

enum class CallerCharset { kCp437, kUtf8 };

// The CP437 text as a UTF-8 terminal needs it: 0x80-0xFF as their glyphs'
// characters, every byte below 0x80 as it is (control bytes and escape
// sequences included). clearMatch carries a partly sent ESC[2J across calls;
// after each ESC[2J an ESC[H follows, since such terminals keep the cursor
// where it was on a clear.
[[nodiscard]] std::string Cp437ToCallerUtf8(std::string_view text, std::size_t& clearMatch);

// A SerialLink in front of the real one. Until SetCharset(kUtf8) it passes
// everything through untouched, so a CP437 caller's stream is unchanged.
class CallerCharsetLink : public SerialLink {
 public:
  explicit CallerCharsetLink(SerialLink& link) : link_(link) {}

  void SetCharset(CallerCharset charset);
  [[nodiscard]] CallerCharset Charset() const { return charset_; }

  void OpenPort(int16_t portSpec, int16_t& irq, int16_t wordLength, int16_t parity, int32_t baud,
                int16_t handshake, int16_t fossilSwitch) override {
    link_.OpenPort(portSpec, irq, wordLength, parity, baud, handshake, fossilSwitch);
  }
  void SendText(std::string_view bytes) override;
  int16_t DataWaiting() override;
  int16_t ReadByte() override;
  void FlushInput() override;
  int16_t CarrierLost() override { return link_.CarrierLost(); }
  void ClosePort() override { link_.ClosePort(); }
  bool IsOpen() const override { return link_.IsOpen(); }
  std::string OpenProblem() const override { return link_.OpenProblem(); }
  PortProblem OpenProblemKind() const override { return link_.OpenProblemKind(); }
  HandleKind InheritedHandle(int handle) const override { return link_.InheritedHandle(handle); }
  int InputDescriptor() const override { return link_.InputDescriptor(); }
  int PendingOutputDescriptor() const override { return link_.PendingOutputDescriptor(); }
  void Service() override { link_.Service(); }
  void Slept() override { link_.Slept(); }

 private:
  // Moves every byte the link holds into decoded_, keeping an unfinished
  // character in partial_ until the rest of it arrives.
  void Decode();

  SerialLink& link_;
  CallerCharset charset_ = CallerCharset::kCp437;
  std::size_t clearMatch_ = 0;
  std::string partial_;  // the lead bytes of a character not complete yet
  std::string decoded_;  // CP437 bytes not read yet
};

}  // namespace verdax
