// One end of a telnet connection for the transfer benchmark (libtelnet):
// the caller's terminal, or a plain telnet server in front of sz for the
// straight run. Binary mode both ways; 0xFF is doubled and undoubled.
#pragma once

#include <cstddef>
#include <cstdarg>  // libtelnet.h needs size_t and va_list before it

#include <libtelnet.h>

#include <string>
#include <string_view>

namespace verdax::bench {

class TelnetEnd {
 public:
  TelnetEnd(int socketFd, bool server);
  ~TelnetEnd();
  TelnetEnd(const TelnetEnd&) = delete;
  TelnetEnd& operator=(const TelnetEnd&) = delete;

  void Send(std::string_view bytes);
  // Moves bytes to and from the socket for up to waitMs; false once the peer is gone.
  bool Pump(int waitMs);
  // Reads the peer's data until needle appears past the last match.
  bool ReadUntil(std::string_view needle, int timeoutMs);
  // Relays between the connection and a local stream (sz or rz on a socket
  // pair) until the local program ends (childPid) and all is flushed, or
  // the peer goes: the child's exit code, -2 when the peer went first, -1
  // on a time-out.
  int Relay(int localFd, int childPid, int timeoutMs);
  [[nodiscard]] std::string& data() { return data_; }

 private:
  static void Event(telnet_t* telnet, telnet_event_t* event, void* self);
  bool FlushOut(int waitMs);

  int fd_;
  telnet_t* telnet_ = nullptr;
  std::string data_;  // received data, not yet taken
  std::string out_;   // encoded bytes for the socket
  size_t searchFrom_ = 0;
  bool gone_ = false;
};

}  // namespace verdax::bench
