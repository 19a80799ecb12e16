// Bounds on what the update server can make the patch run hold or write. Far
// above any real game (tens of thousands of files, none near a terabyte), and
// small enough that adding up every size of a manifest cannot overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace qvn {

// A manifest line with a larger (or a negative) size is not an entry.
inline constexpr int64_t kMaxFileSize = int64_t{1} << 42;  // 4 TiB
// A manifest with more entries, or more bytes, is refused whole.
inline constexpr size_t kMaxManifestEntries = 1'000'000;
inline constexpr size_t kMaxManifestBytes = size_t{256} << 20;  // 256 MiB

static_assert(static_cast<int64_t>(kMaxManifestEntries) <= std::numeric_limits<int64_t>::max() / kMaxFileSize,
              "the sum of a manifest's sizes must fit in 64 bits");

}  // namespace qvn
