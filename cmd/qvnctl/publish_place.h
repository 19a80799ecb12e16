// The served tree of a release taking its new files: what stands in the way
// of one goes, and what the release no longer lists goes after it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/error.h"

namespace qvn::ctl {

// Renames staged to the manifest path under root, its folders made first.
// Whatever stands in the way in root is removed: a file where one of the
// folders goes, a folder where the file goes (a file of the last release that
// became a folder, or the reverse).
[[nodiscard]] Status placeFile(const std::string& root, const std::string& manifestPath, const std::string& staged);

// The files under root, by manifest path, that keep does not name.
[[nodiscard]] std::vector<std::string> staleFiles(const std::string& root, const std::set<std::string>& keep);

// Removes those files and the folders they leave empty. One that cannot be
// removed stays: no launcher fetches what the manifest does not list.
void removeStale(const std::string& root, const std::vector<std::string>& stale);

}  // namespace qvn::ctl
