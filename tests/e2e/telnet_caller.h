// A telnet caller on a socket for the end-to-end tests (libtelnet): binary
// both ways, 0xFF doubled and undoubled, negotiation answered. It can hand
// the line to rz for a ZMODEM download.
#pragma once

#include <cstddef>
#include <cstdarg>  // libtelnet.h needs size_t and va_list before it

#include <libtelnet.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "syncterm_like.h"

namespace verdax::e2e {

class TelnetCaller {
 public:
  explicit TelnetCaller(int socketFd);  // takes the descriptor over
  ~TelnetCaller();
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  void Send(std::string_view bytes);
  // From now on the door's data also goes to terminal, whose answers are sent
  // back at once, as the terminal program would send them.
  void AnswerAs(SynctermLike& terminal) { terminal_ = &terminal; }
  // Reads the door's data until needle appears past the last match.
  bool ReadUntil(std::string_view needle, int timeoutMs);
  // Everything the door sent (telnet decoded), but what went to rz.
  [[nodiscard]] const std::string& Received() const { return data_; }
  // Runs rz -b in directory with the line as its standard input and output
  // until it ends: its exit code, or -1 when it outlived timeoutMs.
  int ReceiveWithRz(const std::filesystem::path& directory, int timeoutMs);
  void Close();

 private:
  static void Event(telnet_t* telnet, telnet_event_t* event, void* self);
  // Moves bytes both ways for up to waitMs; false once the door is gone.
  bool Pump(int waitMs);

  int fd_;
  telnet_t* telnet_ = nullptr;
  std::string data_;  // data from the door
  std::string out_;   // encoded bytes for the socket
  size_t searchFrom_ = 0;
  std::string toRz_;  // data from the door while rz runs
  SynctermLike* terminal_ = nullptr;
  bool relaying_ = false;
  bool gone_ = false;
};

}  // namespace verdax::e2e
