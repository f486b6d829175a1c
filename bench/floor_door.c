/* The floor the door's figures are held against: the least a door can do on
 * the same line. It opens the caller's pty (VERDAX_COM1) as Verdax sets it,
 * sends a short opening and the selection prompt in one write, then sleeps in poll() and
 * answers each chunk the caller sends: Backspace with "\b \b", anything else
 * with its echo. A chunk that ends a line (CR) is followed, when FLOOR_REDRAW
 * names a file, by that file's bytes in FLOOR_PIECES writes with a pause of
 * FLOOR_PAUSE_MS after each but the last: a redraw written one write per line.
 * It ends when the caller's side closes. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static const char kOpening[] =
    "\x1b[40m\x1b[2J\x1b[19;3H\x1b[1;36;40m"
    "Mark the files you want to download or choose from below :>         ";

static int WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= (size_t)n;
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return -1;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd out = {fd, POLLOUT, 0};
      poll(&out, 1, 1000);
    }
  }
  return 0;
}

static char* ReadFile(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  char* bytes = NULL;
  size_t used = 0, room = 0;
  for (;;) {
    if (used == room) {
      room = room ? room * 2 : 65536;
      bytes = realloc(bytes, room);
    }
    size_t n = fread(bytes + used, 1, room - used, file);
    if (n == 0) break;
    used += n;
  }
  fclose(file);
  *size = used;
  return bytes;
}

int main(void) {
  const char* line = getenv("VERDAX_COM1");
  if (line == NULL) return 2;
  int fd = open(line, O_RDWR | O_NOCTTY);
  if (fd < 0) return 2;
  struct termios modes;
  if (tcgetattr(fd, &modes) == 0) {
    /* The line Verdax makes of it on the sample board: raw 8N1, XON/XOFF, RTS/CTS. */
    cfmakeraw(&modes);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    modes.c_iflag |= IXON | IXOFF;
    modes.c_cflag |= CRTSCTS | CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &modes);
  }
  size_t redrawSize = 0;
  char* redraw = NULL;
  const char* redrawPath = getenv("FLOOR_REDRAW");
  if (redrawPath != NULL) redraw = ReadFile(redrawPath, &redrawSize);
  long pieces = getenv("FLOOR_PIECES") ? atol(getenv("FLOOR_PIECES")) : 1;
  if (pieces < 1) pieces = 1;
  long pauseMs = getenv("FLOOR_PAUSE_MS") ? atol(getenv("FLOOR_PAUSE_MS")) : 0;
  const struct timespec pause = {pauseMs / 1000, (pauseMs % 1000) * 1000000L};

  if (WriteAll(fd, kOpening, sizeof kOpening - 1) != 0) return 0;
  char chunk[4096];
  for (;;) {
    struct pollfd in = {fd, POLLIN, 0};
    if (poll(&in, 1, -1) < 0 && errno != EINTR) return 0;
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return 0;  /* the caller's side closed */
    if (n == 1 && chunk[0] == '\b') {
      if (WriteAll(fd, "\b \b", 3) != 0) return 0;
      continue;
    }
    if (WriteAll(fd, chunk, (size_t)n) != 0) return 0;
    if (chunk[n - 1] != '\r' || redraw == NULL) continue;
    size_t done = 0;
    for (long piece = 0; piece < pieces; ++piece) {
      size_t end = (size_t)((double)redrawSize * (double)(piece + 1) / (double)pieces);
      if (WriteAll(fd, redraw + done, end - done) != 0) return 0;
      done = end;
      if (piece + 1 < pieces && pauseMs > 0) nanosleep(&pause, NULL);
    }
  }
}
