// The free space of the volume a folder lives on, for a run that must know
// before it writes whether its files will fit.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace qvn::platform {

struct diskSpace {
  // What this user may still write there (quotas and reserved blocks off).
  int64_t freeBytes = 0;
  // How the player knows the volume: its drive ("C:") or mount point, else
  // the folder itself.
  std::string volume;
};

// The volume of path, or of its nearest existing parent folder when path is
// not there yet (an install folder the first run creates).
[[nodiscard]] Result<diskSpace> freeDiskSpace(const std::string& path);

}  // namespace qvn::platform
