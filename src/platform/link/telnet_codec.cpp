#include "platform/link/telnet_codec.h"

#include <libtelnet.h>

#include <utility>

namespace verdax {
namespace {

// What the door agrees to: it echoes and suppresses go-ahead itself, and
// binary runs both ways. Everything else the peer asks for is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetCodec::TelnetCodec() { telnet_ = telnet_init(kOptions, &TelnetCodec::OnEvent, 0, this); }

TelnetCodec::~TelnetCodec() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

std::string TelnetCodec::Start() {
  if (telnet_ == nullptr) return {};
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  return TakeReplies();
}

std::string TelnetCodec::Decode(std::string_view received) {
  data_.clear();
  if (telnet_ != nullptr && !received.empty()) {
    telnet_recv(telnet_, received.data(), received.size());
  }
  return std::move(data_);
}

std::string TelnetCodec::TakeReplies() { return std::exchange(replies_, {}); }

std::string TelnetCodec::Encode(std::string_view data) {
  std::string wire;
  if (telnet_ == nullptr || data.empty()) return wire;
  sink_ = &wire;
  telnet_send(telnet_, data.data(), data.size());
  sink_ = nullptr;
  return wire;
}

void TelnetCodec::TakeData(std::string_view data) {
  for (const char byte : data) {
    if (folding_ && afterCr_ && (byte == '\0' || byte == '\n')) {
      afterCr_ = false;
      continue;
    }
    afterCr_ = byte == '\r';
    data_ += byte;
  }
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto& codec = *static_cast<TelnetCodec*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      codec.TakeData({event->data.buffer, event->data.size});
      break;
    case TELNET_EV_SEND:
      // Encoded data goes to the caller of Encode; anything else libtelnet
      // sends on its own (negotiation answers) waits in the replies.
      (codec.sink_ != nullptr ? *codec.sink_ : codec.replies_)
          .append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_WILL:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) codec.peerBinary_ = true;
      break;
    case TELNET_EV_WONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) codec.peerBinary_ = false;
      break;
    default:
      // Commands, subnegotiation, warnings and errors carry no data for the door.
      break;
  }
}

}  // namespace verdax
