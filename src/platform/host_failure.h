// The host's words for why its last file operation failed, kept by whichever
// wing tried it and read by whoever reports the failure.
#pragma once

#include <string>

namespace verdax {

// The host's words for the last failure of a write, an open or a whole-file
// operation here ("No space left on device"); "" before any.
[[nodiscard]] std::string LastHostFailure();
void SetHostFailure(std::string reason);

}  // namespace verdax
