// One line of the update server's manifest: a file of the game as the
// publisher lists it. Its own header because the block index, the downloads
// and the manifest's text all speak of entries, and only the last parses them.
#pragma once

#include <cstdint>
#include <string>

namespace qvn {

struct manifestEntry {
  std::string hash;  // as written; 16 lower-case hex digits when it is to match hashFile
  std::string path;  // relative to the install folder, in its normal form (patch/manifestpath.h)
  int64_t size = 0;  // for progress and byte totals only
  // The fourth field: the XXH64 (16 hex digits) of the file's block index
  // PATH.qvnblocks (patch/blockindex.h); empty when none is announced.
  std::string blocks;

  bool operator==(const manifestEntry&) const = default;
};

}  // namespace qvn
