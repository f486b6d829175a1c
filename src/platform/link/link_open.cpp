/*
 * Turns a LinkAddress into the descriptors a StreamLink works on, or into a text saying why that
 * failed. OpenLinkStream picks an opener by the address kind, then adds the telnet and XON/XOFF
 * choices, which the openers leave alone. Terminal modes are remembered before they are changed,
 * so a failed open or the link's destructor can put them back. Descriptors are made non-blocking,
 * because StreamLink takes EAGAIN as nothing to read now and does its waiting in poll(). Waits for
 * a connection or a caller also watch the signal wake descriptor, so a hang-up can end them.
 */
#include "platform/link/link_open.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/signals.h"

namespace verdax {
namespace {

// Applies to each address tried, so a host name with several addresses can take longer than this
// in all.
constexpr int kConnectTimeoutMs = 10'000;

struct Speed {
  int32_t baud;
  speed_t code;
};
constexpr std::array<Speed, 19> kSpeeds = {{
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800},
}};

// The comparison is strict, so the earlier, lower entry wins a tie: 14400 lies 4800 from both 9600
// and 19200 and gives B9600. Requests beyond the ends get the end entry, so 1000000 gives B460800.
// The table must not be empty.
speed_t NearestSpeed(int32_t baud) {
  const Speed* best = &kSpeeds[0];
  for (const Speed& speed : kSpeeds) {
    if (std::labs(static_cast<long>(speed.baud) - baud) < std::labs(static_cast<long>(best->baud) - baud)) {
      best = &speed;
    }
  }
  return best->code;
}

// The system's reason; the sysop's line names the setting already.
std::string Failure() { return std::strerror(errno); }

void MakeRaw(termios& modes) {
  cfmakeraw(&modes);
  modes.c_cc[VMIN] = 1;  // so a read of 0 bytes means a hang-up
  modes.c_cc[VTIME] = 0;
}

// Takes over a descriptor someone else opened: its modes kept for the way
// out, a terminal made raw, reads and writes made non-blocking.
bool Adopt(int fd, std::string& problem) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || !RememberDescriptorModes(fd)) {
    problem = Failure();
    return false;
  }
  termios modes{};
  // Fails on a pipe or a socket, which has no terminal modes and is used as it is.
  if (tcgetattr(fd, &modes) == 0) {
    MakeRaw(modes);
    tcsetattr(fd, TCSANOW, &modes);
  }
  // The flags read earlier are kept. Without O_NONBLOCK, StreamLink's look for data would stop in
  // read() until a byte came.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return true;
}

OpenedStream OpenDevice(const LinkAddress& address, int32_t baud, int16_t handshake) {
  OpenedStream opened;
  // O_NONBLOCK keeps open() from waiting for a carrier, O_NOCTTY keeps the line from becoming the
  // controlling terminal, and O_CLOEXEC keeps it out of programs started later.
  const int fd = open(address.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    opened.problem = Failure();
    return opened;
  }
  StreamEnds ends{.input = fd, .output = fd};
  termios modes{};
  if (tcgetattr(fd, &modes) == 0) {
    // Has to come before tcsetattr, or the modes put back at the end would be the raw ones.
    RememberDescriptorModes(fd);
    MakeRaw(modes);
    // cfmakeraw leaves stop bits, RTS/CTS and IXOFF as the last user of the device set them, so
    // they are cleared before the handshake bits choose.
    modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL makes the kernel ignore the carrier; StreamLink looks at it through TIOCMGET instead.
    modes.c_cflag |= CS8 | CLOCAL | CREAD;
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (handshake & 1) modes.c_iflag |= IXON | IXOFF;
    if (handshake & 2) modes.c_cflag |= CRTSCTS;
    if (baud != 0) {
      cfsetispeed(&modes, NearestSpeed(baud));
      cfsetospeed(&modes, NearestSpeed(baud));
    }
    if (tcsetattr(fd, TCSANOW, &modes) != 0) {
      // The reason is taken first, since the two calls after it may change errno.
      opened.problem = Failure();
      RestoreDescriptorModes(fd);
      close(fd);
      return opened;
    }
    int lines = 0;
    // A pty has no modem lines and fails here, so its carrier is not judged by DCD.
    ends.modemLines = ioctl(fd, TIOCMGET, &lines) == 0;
  }
  opened.ends = ends;
  return opened;
}

OpenedStream OpenStandardStreams() {
  OpenedStream opened;
  // Both kept before either changes: they are often one terminal.
  if (!RememberDescriptorModes(0) || !RememberDescriptorModes(1) || !Adopt(0, opened.problem) ||
      !Adopt(1, opened.problem)) {
    // Adopt fills in its own reason; an empty one means a direct RememberDescriptorModes call
    // failed. errno is read before the restores can change it.
    if (opened.problem.empty()) opened.problem = Failure();
    RestoreDescriptorModes(0);
    RestoreDescriptorModes(1);
    return opened;
  }
  opened.ends = StreamEnds{.input = 0, .output = 1, .closeAtEnd = false};
  return opened;
}

// On failure the descriptor stays open. Descriptors 0 to 2 are also left open when the link ends.
OpenedStream OpenDescriptor(int fd) {
  OpenedStream opened;
  if (!Adopt(fd, opened.problem)) return opened;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  opened.ends = StreamEnds{.input = fd, .output = fd, .closeAtEnd = fd > 2};
  return opened;
}

addrinfo* Resolve(const LinkAddress& address, bool passive, std::string& problem) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* found = nullptr;
  const int error = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
  if (error != 0) {
    // getaddrinfo reports through its own codes, which strerror would misread.
    problem = gai_strerror(error);
    return nullptr;
  }
  return found;
}

// Sleeps until fd is ready for events or a hang-up signal comes; false on the signal or time-out.
bool WaitReady(int fd, short events, int timeoutMs) {
  for (;;) {
    // With no wake descriptor the count passed to poll() is 1 and the second entry is ignored.
    pollfd fds[2] = {{fd, events, 0}, {SignalWakeDescriptor(), POLLIN, 0}};
    const int ready = poll(fds, SignalWakeDescriptor() >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    // A wake by the signal alone leaves revents at 0. An error on fd sets it too, so true means
    // there is something to look at, not that it went well.
    return ready > 0 && fds[0].revents != 0;
  }
}

void TuneSocket(int fd) {
  const int on = 1;
  // Single keys and short answers go out at once instead of being gathered into larger packets.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

OpenedStream OpenConnection(const LinkAddress& address) {
  OpenedStream opened;
  addrinfo* found = Resolve(address, false, opened.problem);
  // Stops at the first address that connects. After a failed lookup the list is null, and the
  // reason from Resolve stands.
  for (addrinfo* each = found; each != nullptr && !opened.ends; each = each->ai_next) {
    const int fd = socket(each->ai_family, each->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          each->ai_protocol);
    if (fd < 0) continue;
    int error = 0;
    socklen_t length = sizeof error;
    // A non-blocking connect usually returns EINPROGRESS. The socket turns writable on success and
    // on refusal alike, so SO_ERROR has to tell them apart.
    if ((connect(fd, each->ai_addr, each->ai_addrlen) == 0 ||
         (errno == EINPROGRESS && WaitReady(fd, POLLOUT, kConnectTimeoutMs) &&
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0))) {
      TuneSocket(fd);
      opened.ends = StreamEnds{.input = fd, .output = fd};
    } else {
      // A refusal found through SO_ERROR is in error, not in errno, where Failure looks.
      errno = error != 0 ? error : errno;
      opened.problem = Failure();
      close(fd);
    }
  }
  if (!opened.ends && opened.problem.empty()) opened.problem = Failure();  // no socket at all
  if (found != nullptr) freeaddrinfo(found);
  return opened;
}

OpenedStream AwaitCaller(const LinkAddress& address) {
  OpenedStream opened;
  addrinfo* found = Resolve(address, true, opened.problem);
  int listener = -1;
  for (addrinfo* each = found; each != nullptr && listener < 0; each = each->ai_next) {
    listener = socket(each->ai_family, each->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      each->ai_protocol);
    if (listener < 0) continue;
    const int on = 1;
    // Lets the port be bound again while connections of an earlier run still linger in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listener, each->ai_addr, each->ai_addrlen) != 0 || listen(listener, 1) != 0) {
      opened.problem = Failure();
      close(listener);
      listener = -1;
    }
  }
  if (listener < 0 && opened.problem.empty()) opened.problem = Failure();  // no socket at all
  if (found != nullptr) freeaddrinfo(found);
  if (listener < 0) return opened;
  // One caller; a hang-up signal while waiting leaves a link without one.
  StreamEnds ends{.lost = true};
  while (WaitReady(listener, POLLIN, -1)) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      TuneSocket(fd);
      ends = StreamEnds{.input = fd, .output = fd};
      break;
    }
    // A caller may be gone between poll() and accept4(); these errors mean waiting for the next
    // one.
    if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
      opened.problem = Failure();
      close(listener);
      return opened;
    }
  }
  // With the listener closed, later callers are not queued behind this one.
  close(listener);
  opened.ends = ends;
  return opened;
}

}  // namespace

HandleKind DescribeDescriptor(int fd) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return HandleKind::kNotOpen;
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return HandleKind::kFile;
  if (S_ISSOCK(info.st_mode)) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // A listening socket has no peer, so it counts as unconnected.
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0
               ? HandleKind::kConnectedSocket
               : HandleKind::kUnconnectedSocket;
  }
  return isatty(fd) ? HandleKind::kTerminal : HandleKind::kOther;
}

OpenedStream OpenLinkStream(const LinkAddress& address, int32_t baud, int16_t handshake) {
  OpenedStream opened;
  switch (address.kind) {
    case LinkKind::kDevice: opened = OpenDevice(address, baud, handshake); break;
    case LinkKind::kStdio: opened = OpenStandardStreams(); break;
    case LinkKind::kDescriptor: opened = OpenDescriptor(address.fd); break;
    case LinkKind::kConnect: opened = OpenConnection(address); break;
    case LinkKind::kListen: opened = AwaitCaller(address); break;
  }
  if (opened.ends) {
    opened.ends->telnet = address.telnet;
    // Set for every kind of link; the RTS/CTS bit matters to a device alone.
    opened.ends->xonXoff = (handshake & 1) != 0;
  }
  return opened;
}

}  // namespace verdax
