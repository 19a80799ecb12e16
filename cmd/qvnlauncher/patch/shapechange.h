// A file that becomes a folder between two releases, or a folder that
// becomes a file: what the old release left in the way of the new one.
#pragma once

#include <span>
#include <string>

#include "base/error.h"
#include "patch/installfolder.h"
#include "patch/manifestentry.h"

namespace qvn {

// Clears the way for downloads in the install folder: a file where one of them needs
// a folder, and a folder where one of them is a file, are removed when they
// are the game's: a file the saved copy of the last manifest lists, or a
// folder that holds nothing but such files (and folders of them). Anything
// else (a file the player made) stays, and the error is the manifest path of
// the download it blocks. Called before the saved copy is replaced.
[[nodiscard]] Status clearShapeChanges(const installFolder& install, std::span<const manifestEntry> downloads);

}  // namespace qvn
