// Sleeping until a file in a directory changes (a sysop's tool following
// the doors' status files), a key comes, or a signal that ends the tool.
#pragma once

#include <string>

namespace verdax {

enum class WatchWake { kChanged, kInput, kTimeout, kSignal };

class DirectoryWatch {
 public:
  // Without inotify (or with too many watches) a wait looks every second.
  explicit DirectoryWatch(const std::string& directory);
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Watches another directory with the same wait.
  void Add(const std::string& directory);
  // inputFd -1: no input to watch; timeoutMs -1: none. Sleeps in poll().
  WatchWake Wait(int inputFd, int timeoutMs);

 private:
  int fd_ = -1;
};

}  // namespace verdax
