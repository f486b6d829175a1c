/* The least a telnet server can do in front of a program, as the reference
 * for a transfer over telnet: it takes one connection on the listening
 * socket it is given (TCP_NODELAY), offers binary both ways, then pumps bytes
 * between the connection and the program (on a socket pair): 0xFF doubled
 * towards the peer, the peer's commands taken out. It ends when the program
 * has ended and everything it wrote is sent; its exit code is the program's.
 *   telnet_pump LISTEN_FD PROGRAM [ARGUMENTS...]                           */
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

enum { kIac = 255, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kSb = 250, kSe = 240 };
enum { kRoom = 256 * 1024 };

struct Buffer {
  unsigned char bytes[kRoom];
  size_t start, end;
};

static struct Buffer toPeer, toProgram;

static size_t Space(const struct Buffer* b) { return kRoom - b->end; }
static void Compact(struct Buffer* b) {
  if (b->start == b->end) {
    b->start = b->end = 0;
  } else if (b->start > kRoom / 2) {
    memmove(b->bytes, b->bytes + b->start, b->end - b->start);
    b->end -= b->start;
    b->start = 0;
  }
}

/* Writes what the buffer holds without waiting; -1 when the other side is gone. */
static int Drain(int fd, struct Buffer* b) {
  while (b->start < b->end) {
    ssize_t n = write(fd, b->bytes + b->start, b->end - b->start);
    if (n > 0) {
      b->start += (size_t)n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      Compact(b);
      return n < 0 && errno == EAGAIN ? 0 : -1;
    }
  }
  Compact(b);
  return 0;
}

/* The peer's bytes -> data: IAC IAC is 0xFF, every other command is dropped. */
static int state = 0; /* 0 data, 1 after IAC, 2 option byte, 3 in SB, 4 IAC in SB */
static void Decode(const unsigned char* in, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = in[i];
    switch (state) {
      case 0:
        if (c == kIac) state = 1;
        else toProgram.bytes[toProgram.end++] = c;
        break;
      case 1:
        if (c == kIac) { toProgram.bytes[toProgram.end++] = c; state = 0; }
        else if (c == kWill || c == kWont || c == kDo || c == kDont) state = 2;
        else if (c == kSb) state = 3;
        else state = 0;
        break;
      case 2: state = 0; break;
      case 3: if (c == kIac) state = 4; break;
      case 4: state = c == kSe ? 0 : 3; break;
    }
  }
}

static void Encode(const unsigned char* in, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    toPeer.bytes[toPeer.end++] = in[i];
    if (in[i] == kIac) toPeer.bytes[toPeer.end++] = kIac;
  }
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  signal(SIGPIPE, SIG_IGN);
  int peer = accept(atoi(argv[1]), NULL, NULL);
  if (peer < 0) return 2;
  close(atoi(argv[1]));
  const int on = 1;
  setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 2;
  pid_t child = fork();
  if (child == 0) {
    dup2(pair[1], 0);
    dup2(pair[1], 1);
    close(pair[0]);
    close(pair[1]);
    close(peer);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  close(pair[1]);
  const int program = pair[0];
  fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
  fcntl(program, F_SETFL, fcntl(program, F_GETFL) | O_NONBLOCK);

  static const unsigned char kOffer[] = {kIac, kWill, 1, kIac, kWill, 3,
                                         kIac, kWill, 0, kIac, kDo,   0};
  memcpy(toPeer.bytes, kOffer, sizeof kOffer);
  toPeer.end = sizeof kOffer;

  int exitCode = -1, peerOpen = 1, programOpen = 1;
  unsigned char chunk[64 * 1024];
  for (;;) {
    if (exitCode < 0) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child)
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (!programOpen && exitCode >= 0 && (toPeer.start == toPeer.end || !peerOpen)) break;
    struct pollfd fds[2] = {{peer, 0, 0}, {program, 0, 0}};
    /* Read a side only while the buffer towards the other has room for the worst case. */
    if (peerOpen && Space(&toProgram) >= sizeof chunk) fds[0].events |= POLLIN;
    if (peerOpen && toPeer.start < toPeer.end) fds[0].events |= POLLOUT;
    if (programOpen && Space(&toPeer) >= 2 * sizeof chunk) fds[1].events |= POLLIN;
    if (programOpen && toProgram.start < toProgram.end) fds[1].events |= POLLOUT;
    if (!peerOpen) fds[0].fd = -1;
    if (!programOpen) fds[1].fd = -1;
    poll(fds, 2, exitCode < 0 ? 100 : 10);
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(peer, chunk, sizeof chunk);
      if (n > 0) Decode(chunk, (size_t)n);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        peerOpen = 0;
        shutdown(program, SHUT_WR); /* the program sees the end of its input */
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(program, chunk, sizeof chunk);
      if (n > 0) Encode(chunk, (size_t)n);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) programOpen = 0;
    }
    if (peerOpen && Drain(peer, &toPeer) != 0) peerOpen = 0;
    if (programOpen && Drain(program, &toProgram) != 0) toProgram.start = toProgram.end = 0;
  }
  shutdown(peer, SHUT_WR);
  close(peer);
  close(program);
  return exitCode;
}
