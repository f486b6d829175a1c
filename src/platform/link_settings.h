// Which host stream stands behind a COM port, and how its setting reads.
// Pure code: the link opens what this describes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace verdax {

enum class LinkKind { kDevice, kStdio, kDescriptor, kConnect, kListen };

struct LinkAddress {
  LinkKind kind = LinkKind::kDevice;
  bool telnet = false;
  std::string path;  // kDevice
  int fd = -1;       // kDescriptor
  std::string host;  // kConnect, kListen
  std::string port;  // kConnect, kListen
};

// The environment variable for a port: VERDAX_COM1..4 for 1..4,
// VERDAX_PORT_<HEX> above 4, "" for no port.
[[nodiscard]] std::string LinkSettingName(int16_t portSpec);
// The setting for a port; a standard UART address without a setting of its
// own takes its COM port's. Nothing for port 0 or a port without a setting:
// no port falls back to a device (a host's /dev/ttyS0 is seldom a caller's
// line, and a door drawing a call there never ends).
[[nodiscard]] std::optional<std::string> LinkSettingFor(int16_t portSpec,
                                                        const Environment& environment);
// Reads a setting: a device path, stdio, fd:N, connect:HOST:PORT, each
// optionally behind telnet:, or telnet:listen:[HOST:]PORT. Nothing when the
// text is none of these.
[[nodiscard]] std::optional<LinkAddress> ParseLinkSetting(std::string_view setting);

}  // namespace verdax
