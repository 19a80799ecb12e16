// Reading data/launcher_cache.json. The form saveFileCache writes is read
// directly, as a start with thousands of files waits for it; any other
// spelling of the same JSON goes through the JSON library. Both give the same
// entries for every text the direct reader accepts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/zonedtime.h"

namespace qvn {

// What the file records of one file of the install.
struct fileCacheEntry {
  int64_t Size = 0;
  ZonedTime Mtime;  // compared as an instant; the offset is kept for writing
  std::string Hash;
  // Set by fileCache::lookAhead when the file's status was read this run and
  // matched Size and Mtime; never written to the file.
  bool StatusSeen = false;

  bool operator==(const fileCacheEntry& o) const { return Size == o.Size && Mtime == o.Mtime && Hash == o.Hash; }
};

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
