// TCP on 127.0.0.1 for the tests and benchmarks that play a telnet caller.
#pragma once

namespace verdax::testing {

// A TCP port on 127.0.0.1 that was free a moment ago.
[[nodiscard]] int FreeTcpPort();
// Connects to 127.0.0.1:port, retrying until timeoutMs; -1 when it never answers.
[[nodiscard]] int ConnectTcp(int port, int timeoutMs = 5000);

}  // namespace verdax::testing
