/*
 * Publishes the local screen through a small mapped file that other processes can read while it
 * changes. The writer creates the file whole, maps it, and from then on overwrites the frame in
 * place. A sequence number guards each frame: odd while one is going in, even once it is complete.
 * Readers copy the mapping and keep the copy only if the number was even and did not move
 * meanwhile. The in-memory encoder and decoder use the same layout.
 */
#include "platform/console/screen_share.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/host_failure.h"
#include "platform/node_files.h"

namespace verdax {

namespace {

constexpr char kMagic[16] = "VXSCREEN 2\n";
// The sequence must stay on an 8-byte boundary for atomic access. Cells take two bytes each,
// character then attribute, so cell n starts at 32 + 2n.
constexpr size_t kSequenceAt = 16, kCursorAt = 24, kCellsAt = 32;
constexpr int kReadTries = 100;

std::atomic_ref<uint64_t> SequenceOf(unsigned char* map) {
  return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(map + kSequenceAt));
}

void PutFrame(unsigned char* bytes, const ScreenFrame& frame) {
  bytes[kCursorAt] = static_cast<unsigned char>(frame.cursorRow);
  bytes[kCursorAt + 1] = static_cast<unsigned char>(frame.cursorColumn);
  unsigned char* cell = bytes + kCellsAt;
  for (const ScreenCell& each : frame.cells) {
    *cell++ = each.character;
    *cell++ = each.attribute;
  }
}

// The whole 16-byte magic must match, zero padding included. The cursor is range-checked because
// it comes from outside; any byte pair is a valid cell.
std::optional<ScreenFrame> FrameIn(const unsigned char* bytes) {
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return std::nullopt;
  ScreenFrame frame;
  frame.cursorRow = bytes[kCursorAt];
  frame.cursorColumn = bytes[kCursorAt + 1];
  if (frame.cursorRow < 1 || frame.cursorRow > kScreenRows || frame.cursorColumn < 1 ||
      frame.cursorColumn > kScreenColumns) {
    return std::nullopt;
  }
  const unsigned char* cell = bytes + kCellsAt;
  for (ScreenCell& each : frame.cells) {
    each.character = *cell++;
    each.attribute = *cell++;
  }
  return frame;
}

// The file's mapping for reading, or nullptr (no file, a link, another size).
const unsigned char* MapForReading(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging if the path names a FIFO.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  void* map = MAP_FAILED;
  // The exact size matters: touching a mapped page past the file's end would raise SIGBUS.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_size == static_cast<off_t>(kSharedScreenBytes)) {
    map = mmap(nullptr, kSharedScreenBytes, PROT_READ, MAP_SHARED, fd, 0);
  }
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  return map == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(map);
}

void Unmap(const unsigned char* map) {
  munmap(const_cast<unsigned char*>(map), kSharedScreenBytes);
}

}  // namespace

std::string EncodeScreenFrame(const ScreenFrame& frame) {
  std::string bytes(kSharedScreenBytes, '\0');
  auto* data = reinterpret_cast<unsigned char*>(bytes.data());
  std::memcpy(data, kMagic, sizeof kMagic);
  PutFrame(data, frame);
  return bytes;
}

std::optional<ScreenFrame> DecodeScreenFrame(std::string_view bytes) {
  if (bytes.size() != kSharedScreenBytes) return std::nullopt;
  uint64_t sequence = 0;
  std::memcpy(&sequence, bytes.data() + kSequenceAt, sizeof sequence);
  // An odd number means the bytes were taken halfway through a write. A fresh EncodeScreenFrame
  // image carries 0 and passes.
  if (sequence % 2 != 0) return std::nullopt;
  return FrameIn(reinterpret_cast<const unsigned char*>(bytes.data()));
}

std::unique_ptr<SharedScreenFile> SharedScreenFile::Create(const std::string& path,
                                                           const ScreenFrame& first) {
  const std::string image = EncodeScreenFrame(first);
  if (!ReplaceNodeFile(path, image)) return nullptr;
  // Ours since the rename: opened again without following a link, and checked
  // to be the file just put there, before anything is written through it.
  const int fd = OpenOwnNodeFile(path, static_cast<off_t>(kSharedScreenBytes));
  if (fd < 0) return nullptr;
  void* map = mmap(nullptr, kSharedScreenBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    SetHostFailure("it could not be mapped");
    close(fd);
    return nullptr;
  }
  std::unique_ptr<SharedScreenFile> file(
      new SharedScreenFile(fd, static_cast<unsigned char*>(map), path));
  file->Write(first);  // a sequence number of its own from the start: 0 is none
  return file;
}

SharedScreenFile::~SharedScreenFile() {
  munmap(map_, kSharedScreenBytes);
  // The descriptor is still needed here, so it is closed only afterwards.
  RemoveIfStillOpen(fd_, path_);
  close(fd_);
}

// Load and store are separate steps, so there must be only one writer at a time. The first call
// takes the number from 0 through 1 to 2.
void SharedScreenFile::Write(const ScreenFrame& frame) {
  std::atomic_ref<uint64_t> sequence = SequenceOf(map_);
  const uint64_t at = sequence.load(std::memory_order_relaxed);
  sequence.store(at + 1, std::memory_order_relaxed);  // odd: a frame going in
  // Keeps the odd number ahead of the cell stores; the release store below keeps the even one
  // behind them.
  std::atomic_thread_fence(std::memory_order_release);
  PutFrame(map_, frame);
  sequence.store(at + 2, std::memory_order_release);
}

std::optional<ScreenFrame> ReadSharedScreen(const std::string& path) {
  const unsigned char* map = MapForReading(path);
  if (map == nullptr) return std::nullopt;
  std::optional<ScreenFrame> frame;
  std::atomic_ref<uint64_t> sequence = SequenceOf(const_cast<unsigned char*>(map));
  for (int tries = 0; tries < kReadTries && !frame; ++tries) {
    const uint64_t before = sequence.load(std::memory_order_acquire);
    if (before % 2 != 0) {
      usleep(100);  // the door is putting a frame in: a few microseconds
      continue;
    }
    unsigned char copy[kSharedScreenBytes];
    std::memcpy(copy, map, sizeof copy);
    std::atomic_thread_fence(std::memory_order_acquire);
    // If the number was 4 before the copy and is now 5 or 6, the copy may mix two frames and is
    // dropped for another try. After kReadTries the result is empty.
    if (sequence.load(std::memory_order_relaxed) == before) {
      frame = FrameIn(copy);
      if (!frame) break;  // not a screen file
    }
  }
  Unmap(map);
  return frame;
}

// Lets a caller notice a new frame without copying it; the value may be odd during a write.
uint64_t SharedScreenSequence(const std::string& path) {
  const unsigned char* map = MapForReading(path);
  if (map == nullptr) return 0;
  const uint64_t sequence =
      SequenceOf(const_cast<unsigned char*>(map)).load(std::memory_order_acquire);
  Unmap(map);
  return sequence;
}

}  // namespace verdax
