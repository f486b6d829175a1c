/*
 * Finds the environment setting for a port number and reads setting texts into a LinkAddress.
 * LinkSettingFor looks up the name LinkSettingName builds, and lets a standard port address fall
 * back to its COM number. Nothing is opened here, and a malformed text gives nullopt without a
 * reason.
 */
#include "platform/link_settings.h"

#include <array>
#include <charconv>

namespace verdax {
namespace {

// Position gives the COM number: 0x2F8 at index 1 means COM2.
constexpr std::array<int, 4> kComAddresses = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

// The whole text must be the number, so 23x, a leading blank or an empty text gives nothing.
// from_chars accepts a minus sign, hence the check below zero.
std::optional<int> ReadNumber(std::string_view text, int limit) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > limit) {
    return std::nullopt;
  }
  return value;
}

// HOST:PORT (HOST may be [v6]); the last colon splits them.
bool SplitHostPort(std::string_view text, LinkAddress& address, bool hostOptional) {
  const size_t colon = text.rfind(':');
  std::string_view host = colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
  std::string_view port = colon == std::string_view::npos ? text : text.substr(colon + 1);
  if (colon == std::string_view::npos && !hostOptional) return false;
  // getaddrinfo wants an IPv6 address without brackets: [::1]:2323 becomes host ::1 and port 2323.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (!ReadNumber(port, 65535) || (host.empty() && !hostOptional)) return false;
  // A listen setting without a host, 2323 or :2323, is reachable from this machine alone.
  address.host = host.empty() ? "127.0.0.1" : std::string(host);
  address.port = std::string(port);
  return true;
}

}  // namespace

// Zero and negative numbers have no name. Above 4 the number is written in hex without leading
// zeros: 760 gives VERDAX_PORT_2F8.
std::string LinkSettingName(int16_t portSpec) {
  if (portSpec >= 1 && portSpec <= 4) return "VERDAX_COM" + std::to_string(portSpec);
  if (portSpec <= 4) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned value = static_cast<uint16_t>(portSpec); value != 0; value >>= 4) {
    hex.insert(hex.begin(), kHex[value & 15]);
  }
  return "VERDAX_PORT_" + hex;
}

std::optional<std::string> LinkSettingFor(int16_t portSpec, const Environment& environment) {
  const std::string name = LinkSettingName(portSpec);
  if (name.empty()) return std::nullopt;
  if (auto value = environment.Get(name)) return value;
  if (portSpec >= 1 && portSpec <= 4) return std::nullopt;
  for (size_t com = 0; com < kComAddresses.size(); ++com) {
    // Goes one level deep, since numbers 1 to 4 return before this loop. The setting under the
    // address itself wins.
    if (kComAddresses[com] == portSpec) return LinkSettingFor(static_cast<int16_t>(com + 1), environment);
  }
  return std::nullopt;
}

std::optional<LinkAddress> ParseLinkSetting(std::string_view setting) {
  LinkAddress address;
  // Stripped first, so the prefix combines with each form below: telnet:listen:2323 is parsed on
  // as listen:2323.
  if (setting.starts_with("telnet:")) {
    address.telnet = true;
    setting.remove_prefix(7);
  }
  if (setting == "stdio") {
    address.kind = LinkKind::kStdio;
    return address;
  }
  if (setting.starts_with("fd:")) {
    const auto fd = ReadNumber(setting.substr(3), 65535);
    if (!fd) return std::nullopt;
    address.kind = LinkKind::kDescriptor;
    address.fd = *fd;
    return address;
  }
  if (setting.starts_with("connect:")) {
    address.kind = LinkKind::kConnect;
    if (!SplitHostPort(setting.substr(8), address, false)) return std::nullopt;
    return address;
  }
  if (setting.starts_with("listen:")) {
    // Waiting for a caller is only offered with the telnet protocol.
    address.kind = LinkKind::kListen;
    if (!address.telnet || !SplitHostPort(setting.substr(7), address, true)) return std::nullopt;
    return address;
  }
  if (setting.starts_with("/")) {
    address.kind = LinkKind::kDevice;
    address.path = std::string(setting);
    return address;
  }
  return std::nullopt;
}

}  // namespace verdax
