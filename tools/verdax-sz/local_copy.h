// A local logon has no caller link: the batch is copied into a directory.
#pragma once

#include <string>
#include <vector>

namespace verdax_sz {

// The directory: VERDAX_LOCAL_DOWNLOADS, else "downloads" in the current
// (board) directory; made when missing. Each file arrives whole or not at
// all. 0 when every file was copied, else kExitCannotCopy.
int CopyBatch(const std::vector<std::string>& files);

}  // namespace verdax_sz
