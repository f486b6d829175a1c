// Opens the host stream a port setting names: a serial device or pty in raw
// 8N1, standard input and output, an inherited descriptor, a connection to
// the BBS, or one telnet caller on a listening socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/link_settings.h"
#include "platform/serial_link.h"
#include "platform/link/stream_link.h"

namespace verdax {

struct OpenedStream {
  std::optional<StreamEnds> ends;  // nothing: the port stays closed
  std::string problem;             // why, for the sysop
};

// What descriptor fd is: a caller's line (a connected socket, a terminal) or not.
[[nodiscard]] HandleKind DescribeDescriptor(int fd);

// baud 0 keeps a device's speed; handshake 1/2/3: XON/XOFF, RTS/CTS, both.
[[nodiscard]] OpenedStream OpenLinkStream(const LinkAddress& address, int32_t baud,
                                          int16_t handshake);

}  // namespace verdax
