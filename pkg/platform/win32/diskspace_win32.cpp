/*
 * Finds the space left for a path that need not exist yet: it climbs to the nearest existing
 * ancestor, asks Windows about that folder and returns the figure with the volume's name.
 */
#include <windows.h>

#include <limits>
#include <vector>

#include "base/path.h"
#include "platform/diskspace.h"
#include "platform/files.h"
#include "platform/win32/wide.h"

namespace qvn::platform {

namespace {

// The nearest folder from path upwards that exists.
std::string existingFolder(std::string path) {
  // With only C:\games present, C:\games\a\b leads through C:\games\a to C:\games. A parent that
  // is empty or equal to the path ends the climb, and the current folder stands in.
  while (GetFileAttributesW(win32::widen(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
    const std::string parent = path::directoryOf(path);
    if (parent == path || parent.empty()) return ".";
    path = parent;
  }
  return path;
}

// "C:" for a folder on drive C, the mounted folder or share otherwise.
std::string volumeOf(const std::string& folder) {
  std::vector<wchar_t> name(MAX_PATH + 1);
  if (!GetVolumePathNameW(win32::widen(folder).c_str(), name.data(), static_cast<DWORD>(name.size()))) return folder;
  std::string volume = win32::narrow(name.data());
  // "C:\" becomes "C:", while a lone slash is kept so the name is never empty.
  if (volume.size() > 1 && (volume.back() == '\\' || volume.back() == '/')) volume.pop_back();
  return volume;
}

}  // namespace

Result<diskSpace> freeDiskSpace(const std::string& path) {
  const std::string folder = existingFolder(path);
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(win32::widen(folder).c_str(), &available, nullptr, nullptr))
    return fail(wrap("free space of " + folder, lastSystemError()));
  const auto limit = static_cast<ULONGLONG>(std::numeric_limits<int64_t>::max());
  // Clamped, since a larger unsigned count would turn negative in int64_t.
  const int64_t freeBytes = available.QuadPart > limit ? std::numeric_limits<int64_t>::max()
                                                       : static_cast<int64_t>(available.QuadPart);
  return diskSpace{freeBytes, volumeOf(folder)};
}

}  // namespace qvn::platform
