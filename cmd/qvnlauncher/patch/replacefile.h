// Files that are replaced as a whole (the manifest copy, the file cache).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn {

// Writes content to path + ".tmp", then deletes path and renames the
// temporary file to it, so that a failed write never leaves a cut file under
// the real name. Created files are readable by all, writable by the owner.
Status replaceFile(const std::string& path, std::string_view content);

}  // namespace qvn
