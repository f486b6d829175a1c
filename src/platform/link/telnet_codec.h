// The telnet protocol on a caller stream: negotiation out, commands removed
// and line ends folded in, 0xFF doubled out. Pure code (libtelnet does the
// parsing); the link moves the bytes.
#pragma once

#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace verdax {

class TelnetCodec {
 public:
  TelnetCodec();
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // The opening offer: WILL ECHO, WILL SGA, WILL BINARY, DO BINARY.
  [[nodiscard]] std::string Start();
  // Bytes from the peer -> the data in them. Answers to the peer's
  // negotiation collect for TakeReplies.
  [[nodiscard]] std::string Decode(std::string_view received);
  [[nodiscard]] std::string TakeReplies();
  // Data for the peer -> bytes on the wire.
  [[nodiscard]] std::string Encode(std::string_view data);

  // CR NUL and CR LF from the peer fold to CR (on by default). A binary
  // transfer running through the link turns it off while the peer sends binary.
  void SetFolding(bool on) { folding_ = on; }
  // True once the peer has agreed to send binary (it said WILL BINARY).
  [[nodiscard]] bool PeerSendsBinary() const { return peerBinary_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void TakeData(std::string_view data);

  telnet_t* telnet_ = nullptr;
  std::string* sink_ = nullptr;  // where events put bytes during one call
  std::string data_;
  std::string replies_;
  bool folding_ = true;
  bool afterCr_ = false;  // the last data byte was a CR: a NUL or LF next is dropped
  bool peerBinary_ = false;
};

}  // namespace verdax
