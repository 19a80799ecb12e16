// Files that are replaced as a whole (the manifest copy, the file cache, the
// saved login state).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn::platform {

// Writes content to path + ".tmp" and renames that over path, so that a write
// that fails or is cut short never leaves a cut file under the real name: the
// old file stays whole until the rename replaces it in one step. permissions
// is the POSIX mode of the new file (before the umask); Windows files take the
// folder's inherited rights.
[[nodiscard]] Status replaceFile(const std::string& path, std::string_view content, unsigned permissions = 0644);

}  // namespace qvn::platform
