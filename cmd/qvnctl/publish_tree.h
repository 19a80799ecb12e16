// The files of a game folder as publish takes them: regular files, and
// symbolic links only when the publisher asks for what they point to.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace qvn::ctl {

struct gameFiles {
  std::vector<std::string> paths;     // "/"-separated under the folder, sorted
  std::vector<std::string> problems;  // one line each, naming the path
};

// Walks gameDir. A symbolic link is a problem unless followLinks, when the
// file or folder it points to is taken under the link's name; a link that
// leads back into a folder it lies in, or to nothing, is a problem either way.
[[nodiscard]] Result<gameFiles> collectGameFiles(const std::string& gameDir, bool followLinks);

}  // namespace qvn::ctl
