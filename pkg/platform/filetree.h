// The files of a folder tree, as the tools that publish or pack a game folder
// name them: "/"-separated paths under the folder, links not followed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace qvn::platform {

// The path in UTF-8 with "/" between its parts.
std::string genericUtf8(const std::filesystem::path& p);

// Appends the regular files under dir as prefix + their "/"-separated path.
// Links are not followed: only what the folder itself holds is named.
Status collectFiles(const std::filesystem::path& dir, const std::string& prefix, std::vector<std::string>& out);

}  // namespace qvn::platform
