#include "patch/cache.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/replacefile.h"
#include "platform/wholefile.h"

namespace qvn {

namespace {

using nlohmann::json;



// Bytes that are not UTF-8 (a manifest path can hold any) become U+FFFD
// rather than failing the whole file; such an entry simply never matches.
std::string quoted(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

// Written by hand around the library's string encoding: the keys of an entry
// have a fixed order that is not the sorted order of a JSON object.
std::string encodeCache(const cacheEntries& entries) {
  std::string out = "{\"entries\":{";
  bool first = true;
  for (const auto& [path, entry] : entries) {
    // A time the reader would reject would cost the whole file; without its
    // entry the file is only hashed once more.
    if (!hasRFC3339Form(entry.Mtime)) continue;
    if (!first) out += ',';
    first = false;
    out += quoted(path);
    out += ":{\"size\":" + std::to_string(entry.Size);
    out += ",\"mtime\":" + quoted(formatRFC3339(entry.Mtime));
    out += ",\"hash\":" + quoted(entry.Hash);
    out += '}';
  }
  out += "}}";
  return out;
}

cacheEntries loadEntries(const installFolder& install) {
  const auto text = platform::readWholeFile(install.cacheFile());
  if (!text) return {};
  return decodeCache(*text).value_or(cacheEntries{});
}

}  // namespace

fileCache loadFileCache(const installFolder& install) { return fileCache(loadEntries(install)); }

void fileCache::saveFileCache(const installFolder& install) const {
  const std::string text = encodeCache(Entries);
  // The cache only saves hashing: without it the next run hashes again.
  (void)platform::makeDirectories(install.dataFolder());
  (void)platform::replaceFile(install.cacheFile(), text);
}

needsHashResult fileCache::needsHash(const installFolder& install, std::string_view expectedHash,
                                     const std::string& manifestPath) {
  platform::treeStatus files(install.root());
  return needsHash(files, expectedHash, manifestPath);
}

needsHashResult fileCache::needsHash(platform::treeStatus& files, std::string_view expectedHash,
                                     const std::string& manifestPath) {
  // Only what the comparison needs leaves the lock: copying whole entries
  // costs an allocation per file of an install checked unchanged.
  int64_t size = 0;
  Instant modified{};
  {
    std::shared_lock lock(mu);
    const auto it = Entries.find(manifestPath);
    if (it == Entries.end() || it->second.Hash != expectedHash) return {};
    if (it->second.StatusSeen) return {false, expectedHash};
    size = it->second.Size;
    modified = it->second.Mtime.instant;
  }
  const auto status = files.status(manifestPath);
  if (!status) return {};
  if (static_cast<int64_t>(status->size) != size || status->modified != modified) return {};
  return {false, expectedHash};
}

void fileCache::lookAhead(platform::treeStatus& files, const std::atomic<bool>& stop) {
  for (auto& [path, entry] : Entries) {
    if (stop.load(std::memory_order_relaxed)) return;
    const auto status = files.status(path);
    entry.StatusSeen = status && static_cast<int64_t>(status->size) == entry.Size &&
                       status->modified == entry.Mtime.instant;
  }
}

void fileCache::update(const installFolder& install, const std::string& manifestPath, std::string hash) {
  const auto status = platform::fileStatus(install.fileOf(manifestPath));
  if (!status) return;
  fileCacheEntry entry{static_cast<int64_t>(status->size),
                       ZonedTime{status->modified, platform::localUtcOffsetMinutes(status->modified)},
                       std::move(hash)};
  std::lock_guard lock(mu);
  Entries.insert_or_assign(manifestPath, std::move(entry));
  Updated = true;
}

}  // namespace qvn
