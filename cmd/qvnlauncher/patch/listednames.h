// The names a manifest may list together: none the launcher keeps for
// itself, and no two that are one file on Windows.
#pragma once

#include <span>

#include "base/error.h"
#include "patch/manifestentry.h"

namespace qvn {

// Refuses entries that name a file the launcher keeps for itself (a download
// would write over the install's own state: its release floor, its saved
// manifest, its tokens), or two different names with different contents that
// Windows takes for one file (one of the two would be wrong on every start).
// One file listed twice, in one spelling or two with the same content, is
// not refused: it is fetched once. The error names the file, or both names.
[[nodiscard]] Status checkListedNames(std::span<const manifestEntry> entries);

}  // namespace qvn
