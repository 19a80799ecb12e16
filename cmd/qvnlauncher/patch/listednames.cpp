#include "patch/listednames.h"

#include <string>
#include <unordered_map>

#include "base/namefold.h"
#include "patch/manifestpath.h"
#include "patch/ownfiles.h"

namespace qvn {

Status checkListedNames(std::span<const manifestEntry> entries) {
  // Windows' rule on every platform: a release is made for Windows wherever
  // it is checked.
  std::unordered_map<std::string, const manifestEntry*> byKey;
  byKey.reserve(entries.size());
  for (const manifestEntry& e : entries) {
    // The player's saved login and token are passed over wherever they are
    // listed: never written by a download, they make no manifest malformed.
    if (isLauncherOwnFile(e.path) && !isProtectedFile(e.path)) return fail("manifest lists " + e.path + ", a file the launcher keeps for itself");
    // Two spellings with one content are one file listed twice, fetched
    // once; with two contents one of them would be wrong on every start.
    const auto [at, added] = byKey.try_emplace(text::windowsNameKey(e.path), &e);
    const manifestEntry& first = *at->second;
    if (!added && first.path != e.path && first.hash != e.hash)
      return fail("manifest lists both " + first.path + " and " + e.path + ", one file on Windows");
  }
  return {};
}

}  // namespace qvn
