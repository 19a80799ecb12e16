/*
 * Derives every path from root_ on each call and stores no other state. The data files build on
 * dataFolder() and the temporary launcher name on launcherUpdate(), so changing either moves its
 * dependents too.
 */
#include "patch/installfolder.h"

#include <algorithm>

#include "base/path.h"

namespace qvn {

std::string installFolder::dataFolder() const { return path::join(root_, "data"); }

std::string installFolder::manifestCopy() const { return path::join(dataFolder(), "manifest.txt"); }

std::string installFolder::cacheFile() const { return path::join(dataFolder(), "launcher_cache.json"); }

std::string installFolder::releaseStateFile() const { return path::join(dataFolder(), "update_release.txt"); }

std::string installFolder::launcherUpdate() const { return path::join(root_, "launcher.exe.update"); }

std::string installFolder::launcherUpdateTemp() const { return launcherUpdate() + ".tmp"; }

std::string installFolder::fileOf(std::string_view manifestPath) const { return localPath(root_, manifestPath); }

std::string localPath(const std::string& root, std::string_view manifestPath) {
  std::string relative(manifestPath);
  // Works on a copy, since a view's characters cannot be changed; where kSeparator is itself '/',
  // nothing changes.
  std::replace(relative.begin(), relative.end(), '/', path::kSeparator);
  return path::join(root, relative);
}

}  // namespace qvn
