// The file cache (data/launcher_cache.json): the size, modification time and
// hash of each file last checked, so that a start with unchanged files reads
// only file status, not file content.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "patch/cachereader.h"
#include "patch/installfolder.h"
#include "platform/files.h"

namespace qvn {

struct needsHashResult {
  bool needed = true;
  std::string_view hash;  // the recorded hash, when not needed: the caller's expectedHash
};

struct fileCache {
  fileCache() = default;
  explicit fileCache(std::map<std::string, fileCacheEntry> entries) : Entries(std::move(entries)) {}

  // Writes data/launcher_cache.json. Failures are ignored: the next run
  // hashes again. Takes no lock: called once no task uses the cache.
  void saveFileCache(const installFolder& install) const;

  // Whether the file must be hashed: true unless its size and modification
  // time are those recorded and the recorded hash is exactly expectedHash.
  needsHashResult needsHash(const installFolder& install, std::string_view expectedHash,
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
  void update(const installFolder& install, const std::string& manifestPath, std::string hash);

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
fileCache loadFileCache(const installFolder& install);

}  // namespace qvn
