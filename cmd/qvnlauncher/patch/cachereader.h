// Reading data/launcher_cache.json. The form saveFileCache writes is read
// directly, as a start with thousands of files waits for it; any other
// spelling of the same JSON goes through the JSON library. Both give the same
// entries for every text the direct reader accepts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "patch/cache.h"

namespace qvn {

using cacheEntries = std::map<std::string, fileCacheEntry>;

// The entries of a cache file; nullopt when the text is not one. Any fault
// discards all of it: a half-trusted cache is worse than hashing once more.
std::optional<cacheEntries> decodeCache(std::string_view text);

// The two readers on their own. decodeWrittenCache takes only the written
// form (keys in their order, no spaces, strings of printable ASCII without
// escapes, integers as written) and gives nullopt for anything else;
// decodeCacheJson takes any JSON.
std::optional<cacheEntries> decodeWrittenCache(std::string_view text);
std::optional<cacheEntries> decodeCacheJson(std::string_view text);

}  // namespace qvn
