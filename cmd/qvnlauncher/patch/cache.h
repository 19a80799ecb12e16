// The file cache (data/launcher_cache.json): the size, modification time and
// hash of each file last checked, so that a start with unchanged files reads
// only file status, not file content. Also the file hash itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/zonedtime.h"
#include "platform/files.h"

namespace qvn {

// An XXH64 value as a manifest writes it: 16 lower-case hex digits.
std::string hex16(uint64_t value);

// XXH64 (seed 0) of the file's content as 16 lower-case hex digits; empty
// when the file cannot be opened or read to the end.
std::string hashFile(const std::string& path);

// Whether a computed hash vouches for a file: empty text, the hash of a file
// that could not be read, matches nothing, not even an empty manifest hash.
inline bool hashMatches(std::string_view computed, std::string_view expected) {
  return !computed.empty() && computed == expected;
}

struct fileCacheEntry {
  int64_t Size = 0;
  ZonedTime Mtime;  // compared as an instant; the offset is kept for writing
  std::string Hash;
  // Set by lookAhead when the file's status was read this run and matched
  // Size and Mtime; never written to the file.
  bool StatusSeen = false;

  bool operator==(const fileCacheEntry& o) const { return Size == o.Size && Mtime == o.Mtime && Hash == o.Hash; }
};

struct needsHashResult {
  bool needed = true;
  std::string_view hash;  // the recorded hash, when not needed: the caller's expectedHash
};

struct fileCache {
  fileCache() = default;
  explicit fileCache(std::map<std::string, fileCacheEntry> entries) : Entries(std::move(entries)) {}

  // Writes data/launcher_cache.json. Failures are ignored: the next run
  // hashes again. Takes no lock: called once no task uses the cache.
  void saveFileCache(const std::string& installDir) const;

  // Whether the file must be hashed: true unless its size and modification
  // time are those recorded and the recorded hash is exactly expectedHash.
  needsHashResult needsHash(const std::string& installDir, std::string_view expectedHash,
                            const std::string& manifestPath);
  // The same, with the file's status read through files, a reader rooted at
  // the install folder (one per thread).
  needsHashResult needsHash(platform::treeStatus& files, std::string_view expectedHash,
                            const std::string& manifestPath);

  // Reads the status of the recorded files in order, before the manifest
  // that names them has arrived, until stop is set or every file is read; a
  // file found as recorded then needs no second read. Only for the task that
  // owns the cache: no other may use it meanwhile.
  void lookAhead(platform::treeStatus& files, const std::atomic<bool>& stop);

  // Records the file's present size and modification time with hash; changes
  // nothing when the file's status cannot be read.
  void update(const std::string& installDir, const std::string& manifestPath, std::string hash);

  // Guards Entries and Updated; never held while touching files. Shared by
  // the lookups of the tasks checking files side by side.
  std::shared_mutex mu;
  // Keyed by manifest path, compared exactly; kept in byte order, the order
  // of the file.
  std::map<std::string, fileCacheEntry> Entries;
  // Whether update recorded anything since the file was read: a run that
  // changed nothing need not write the same file again.
  bool Updated = false;
};

// Never fails: a missing, unreadable or undecodable file gives an empty cache.
fileCache loadFileCache(const std::string& installDir);

}  // namespace qvn
