// The local screen as a small file a sysop's tool can draw from (vxsetup
// spy): every cell's character and attribute, the cursor, and the lamp row
// text where the door keeps its lamps itself. The door maps the file and
// updates it in place; a sequence number, odd while a frame is being put in,
// lets a reader take a whole frame or look again (a seqlock).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/terminal_renderer.h"

namespace verdax {

// The file: "VXSCREEN 2\n" in 16 bytes, the sequence number (8 bytes, this
// host's order), the cursor's row and column (a byte each, then 6 spare),
// then 25 x 80 pairs of (character, attribute) bytes, row by row.
inline constexpr size_t kSharedScreenBytes = 32 + 2 * kScreenRows * kScreenColumns;

// The whole file for a frame, sequence number 0.
[[nodiscard]] std::string EncodeScreenFrame(const ScreenFrame& frame);
// Nothing for bytes of another form or length, or a frame still being put in.
[[nodiscard]] std::optional<ScreenFrame> DecodeScreenFrame(std::string_view bytes);

class SharedScreenFile {
 public:
  // The file made new beside path (O_EXCL, never through a link), sized,
  // mapped and renamed into place with the first frame; nullptr when it
  // cannot be (LastHostFailure says why).
  [[nodiscard]] static std::unique_ptr<SharedScreenFile> Create(const std::string& path,
                                                                const ScreenFrame& first);
  ~SharedScreenFile();  // unmapped, and removed while it is still ours
  SharedScreenFile(const SharedScreenFile&) = delete;
  SharedScreenFile& operator=(const SharedScreenFile&) = delete;

  // In place: no system call.
  void Write(const ScreenFrame& frame);

 private:
  SharedScreenFile(int fd, unsigned char* map, std::string path)
      : fd_(fd), map_(map), path_(std::move(path)) {}
  int fd_;
  unsigned char* map_;
  std::string path_;
};

// A whole frame of the shared screen file at path (never through a link),
// nothing while there is none.
[[nodiscard]] std::optional<ScreenFrame> ReadSharedScreen(const std::string& path);
// Its sequence number now: changes with every frame put in; 0 for none.
[[nodiscard]] uint64_t SharedScreenSequence(const std::string& path);

}  // namespace verdax
