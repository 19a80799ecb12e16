// The checks of the patch run: the first pass, which settles the files the
// cache or a hash vouches for and names those to fetch, and the verification
// pass, which hashes what neither it nor a download settled. Apart from the
// run because they are its longest work and its only parallel one besides
// the downloads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "patch/cache.h"
#include "patch/installfolder.h"
#include "patch/manifestentry.h"
#include "patch/patcherstate.h"

namespace qvn {

// The XXH64 of a file in the install folder by its full path, "" when it
// cannot be read, as hashFile gives it. The first pass calls it on its helper
// tasks too.
using localHasher = std::function<std::string(const std::string& path)>;

// Files the run has settled, by manifest path: views of the paths of the
// run's manifest entries, which outlive the set.
using verifiedSet = std::unordered_set<std::string_view>;

// What the first pass found out of date: game files, and the launcher,
// which is fetched beside the running one.
struct outOfDate {
  std::vector<manifestEntry> downloads;
  std::optional<manifestEntry> launcher;

  int64_t totalSize() const {
    int64_t total = launcher ? launcher->size : 0;
    for (const manifestEntry& e : downloads) total += e.size;
    return total;
  }
};

// Settles every entry the cache or a hash vouches for (without trustCache
// only a hash does); the rest must be fetched. Moves the bar from 0 to end,
// entry by entry.
outOfDate firstPass(patcherState& state, const installFolder& install, const std::vector<manifestEntry>& entries,
                    fileCache& cache, verifiedSet& verified, const localHasher& hashLocal, bool trustCache,
                    double end);

// Hashes what neither the first pass nor a download settled, moving the bar
// from start to 1; false at the first file that does not match.
bool verificationPass(patcherState& state, const installFolder& install, const std::vector<manifestEntry>& entries,
                      fileCache& cache, const verifiedSet& verified, bool launcherUpdated, double start,
                      const localHasher& hashLocal);

}  // namespace qvn
