// vxsetup run in-process on a scratch board: the words after --dir BOARD.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "vxsetup/vxsetup.h"

namespace verdax::testing {

struct VxsetupResult {
  int code;
  std::string out, err;
};

inline VxsetupResult RunVxsetupOn(const ScratchDir& board, std::vector<std::string> words) {
  words.insert(words.begin(), {"--dir", board.path().string()});
  std::ostringstream out, err;
  const int code = vxsetup::RunVxsetup(words, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace verdax::testing
