#include "platform/console/terminal_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace verdax {

namespace {

constexpr char kMagic[8] = {'v', 'x', 't', 't', 'y', '1', 0, 0};

struct Record {
  char magic[8];
  termios original;
  termios raw;
};

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

std::string TerminalClaimDirectory() {
  const std::string own = "/run/user/" + std::to_string(geteuid());
  struct stat info {};
  if (stat(own.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
      access(own.c_str(), W_OK) == 0) {
    return own;
  }
  return "/tmp";
}

TerminalClaim ClaimTerminal(const std::string& directory, uint64_t device) {
  TerminalClaim claim;
  const std::string path = directory + "/verdax-console-" + std::to_string(geteuid()) + "-" +
                           std::to_string(major(device)) + "-" + std::to_string(minor(device));
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return claim;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    return claim;
  }
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    claim.busy = errno == EWOULDBLOCK;
    close(fd);
    return claim;
  }
  claim.fd = fd;
  return claim;
}

bool UnrestoredModes(int claimFd, const termios& current, termios& original) {
  Record record{};
  if (claimFd < 0 || pread(claimFd, &record, sizeof record, 0) != sizeof record ||
      std::memcmp(record.magic, kMagic, sizeof kMagic) != 0 || !SameModes(record.raw, current)) {
    return false;
  }
  original = record.original;
  return true;
}

void RecordModes(int claimFd, const termios& original, const termios& raw) {
  if (claimFd < 0) return;
  Record record{};
  std::memcpy(record.magic, kMagic, sizeof kMagic);
  record.original = original;
  record.raw = raw;
  [[maybe_unused]] const ssize_t written = pwrite(claimFd, &record, sizeof record, 0);
}

void ClearRecordedModes(int claimFd) {
  if (claimFd < 0) return;
  [[maybe_unused]] const int ignored = ftruncate(claimFd, 0);
}

}  // namespace verdax
