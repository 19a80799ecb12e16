// Files that are replaced as a whole (the manifest copy, the file cache, the
// settings, the saved login state, the entry token).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn::platform {

// What follows a file's name in the names of its temporary files:
// NAME.tmp-PID-N-RANDOM. Such a name never ends in ".tmp", so it is never the
// temporary file of a download, which ends so.
inline constexpr char kTemporaryMarker[] = ".tmp-";

// Writes content to a temporary file of its own beside path, flushes it to the
// disk and renames it over path, so that a write that fails or is cut short,
// or a power loss, never leaves a cut or empty file under the real name: the
// old file stays whole until the rename replaces it in one step. The
// temporary name is unique to this writer and created exclusively, so two
// writers of one file never share one, and no other file is written over.
// Temporary files of path older than an hour, left by a writer that ended
// early, are removed after a successful replace. permissions is the POSIX
// mode of the new file (before the umask); Windows files take the folder's
// inherited rights.
[[nodiscard]] Status replaceFile(const std::string& path, std::string_view content, unsigned permissions = 0644);

}  // namespace qvn::platform
