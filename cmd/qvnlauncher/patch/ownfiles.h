// The files of the install folder that the launcher keeps for itself.
#pragma once

#include <string_view>

namespace qvn {

// Whether a manifest path (already in normal form, see normalManifestPath) names a file the launcher keeps
// for itself and no download may write; the name as listed when it does. Compared by windowsNameKey on
// every platform (a release is built for Windows wherever it is checked).
[[nodiscard]] bool isLauncherOwnFile(std::string_view normalPath);

}  // namespace qvn
