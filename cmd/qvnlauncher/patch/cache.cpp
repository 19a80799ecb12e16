#include "patch/cache.h"

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#define XXH_STATIC_LINKING_ONLY  // the hash state on the stack
#include <xxhash.h>

#include "base/path.h"
#include "patch/cachereader.h"
#include "patch/manifest.h"
#include "platform/files.h"
#include "platform/replacefile.h"
#include "platform/wholefile.h"

namespace qvn {

namespace {

using nlohmann::json;

// Large enough that the system call per chunk costs nothing next to the hash.
constexpr size_t kHashChunkBytes = 256 * 1024;

std::string cachePath(const std::string& installDir) {
  return path::join(path::join(installDir, "data"), "launcher_cache.json");
}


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

cacheEntries loadEntries(const std::string& installDir) {
  const auto text = platform::readWholeFile(cachePath(installDir));
  if (!text) return {};
  return decodeCache(*text).value_or(cacheEntries{});
}

}  // namespace

std::string hex16(uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (size_t i = 16; i-- > 0; value >>= 4) out[i] = kDigits[value & 0xF];
  return out;
}

std::string hashFile(const std::string& path) {
  auto file = platform::openFile(path, platform::OpenMode::read);
  if (!file) return {};
  // One buffer per thread, kept: the patch run hashes on several tasks, and
  // most files are small enough that allocating per file would dominate.
  thread_local const std::unique_ptr<char[]> buf(new char[kHashChunkBytes]);
  XXH64_state_t state;
  XXH64_reset(&state, 0);
  for (;;) {
    auto got = file->read(buf.get(), kHashChunkBytes);
    if (!got) return {};
    if (*got == 0) break;
    XXH64_update(&state, buf.get(), *got);
  }
  return hex16(XXH64_digest(&state));
}

fileCache loadFileCache(const std::string& installDir) { return fileCache(loadEntries(installDir)); }

void fileCache::saveFileCache(const std::string& installDir) const {
  const std::string text = encodeCache(Entries);
  const std::string target = cachePath(installDir);
  // The cache only saves hashing: without it the next run hashes again.
  (void)platform::makeDirectories(path::directoryOf(target));
  (void)platform::replaceFile(target, text);
}

needsHashResult fileCache::needsHash(const std::string& installDir, std::string_view expectedHash,
                                     const std::string& manifestPath) {
  platform::treeStatus files(installDir);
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

void fileCache::update(const std::string& installDir, const std::string& manifestPath, std::string hash) {
  const auto status = platform::fileStatus(localPath(installDir, manifestPath));
  if (!status) return;
  fileCacheEntry entry{static_cast<int64_t>(status->size),
                       ZonedTime{status->modified, platform::localUtcOffsetMinutes(status->modified)},
                       std::move(hash)};
  std::lock_guard lock(mu);
  Entries.insert_or_assign(manifestPath, std::move(entry));
  Updated = true;
}

}  // namespace qvn
