// The lock-lamp services and the direct screen write, as the door names them,
// over the console. Flags are -1 for on and 0 for off.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/host.h"

namespace verdax {

[[nodiscard]] inline int16_t NumLockIsOn(Host& host) { return host.console.NumLockIsOn() ? -1 : 0; }
inline void NumLockOn(Host& host) { host.console.SetNumLock(true); }
inline void NumLockOff(Host& host) { host.console.SetNumLock(false); }
[[nodiscard]] inline int16_t CapsLockIsOn(Host& host) { return host.console.CapsLockIsOn() ? -1 : 0; }
inline void CapsLockOn(Host& host) { host.console.SetCapsLock(true); }
inline void CapsLockOff(Host& host) { host.console.SetCapsLock(false); }

// Cells straight into the local screen; the cursor does not move.
inline void WriteScreenDirect(Host& host, std::string_view text, int row, int column,
                              int attribute) {
  host.console.Screen().WriteDirect(text, row, column, attribute);
}

}  // namespace verdax
