// TCP on 127.0.0.1 for the tests and benchmarks that play a telnet caller.
#pragma once

namespace verdax::testing {

// A TCP port on 127.0.0.1 that was free a moment ago.
[[nodiscard]] int FreeTcpPort();
// A listener on 127.0.0.1 at a port of the kernel's choosing (backlog 1); its
// descriptor, with the port in port; -1 when none could be made.
[[nodiscard]] int ListenOnLoopback(int& port);
// Connects to 127.0.0.1:port, retrying until timeoutMs; -1 when it never answers.
// A receiveBuffer above 0 sets SO_RCVBUF first (a caller that shrinks its window).
[[nodiscard]] int ConnectTcp(int port, int timeoutMs = 5000, int receiveBuffer = 0);

}  // namespace verdax::testing
