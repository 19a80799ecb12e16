#include <sys/stat.h>
#include <sys/statvfs.h>

#include <climits>
#include <cstdlib>
#include <limits>

#include "base/path.h"
#include "platform/diskspace.h"
#include "platform/files.h"

namespace qvn::platform {

namespace {

// The nearest folder from path upwards that exists.
std::string existingFolder(std::string path) {
  struct stat st {};
  while (::stat(path.c_str(), &st) != 0) {
    const std::string parent = path::directoryOf(path);
    if (parent == path || parent.empty()) return ".";
    path = parent;
  }
  return path;
}

// The top of the mount that holds folder: the highest parent on its device.
std::string mountPointOf(const std::string& folder) {
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) return folder;
  std::string at = resolved;
  struct stat st {};
  if (::stat(at.c_str(), &st) != 0) return folder;
  while (at != "/") {
    std::string parent = path::directoryOf(at);
    if (parent.empty()) parent = "/";
    struct stat up {};
    if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    at = std::move(parent);
  }
  return at;
}

}  // namespace

Result<diskSpace> freeDiskSpace(const std::string& path) {
  const std::string folder = existingFolder(path);
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return fail(wrap("free space of " + folder, lastSystemError()));
  // Saturated: no volume is that large, but the product is outside input.
  const auto limit = static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
  const unsigned long long unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  const unsigned long long blocks = vfs.f_bavail;
  const int64_t freeBytes =
      unit != 0 && blocks > limit / unit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(blocks * unit);
  return diskSpace{freeBytes, mountPointOf(folder)};
}

}  // namespace qvn::platform
