#include "cache.h"

#include <limits>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#define XXH_STATIC_LINKING_ONLY  // the hash state on the stack
#include <xxhash.h>

#include "base/path.h"
#include "manifest.h"
#include "platform/files.h"
#include "platform/wholefile.h"
#include "replacefile.h"

namespace qvn {

namespace {

using entryMap = std::map<std::string, fileCacheEntry>;
using nlohmann::json;

// Large enough that the system call per chunk costs nothing next to the hash.
constexpr size_t kHashChunkBytes = 256 * 1024;

std::string cachePath(const std::string& installDir) {
  return path::join(path::join(installDir, "data"), "launcher_cache.json");
}

std::string hex16(uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (size_t i = 16; i-- > 0; value >>= 4) out[i] = kDigits[value & 0xF];
  return out;
}

// Bytes that are not UTF-8 (a manifest path can hold any) become U+FFFD
// rather than failing the whole file; such an entry simply never matches.
std::string quoted(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

// Written by hand around the library's string encoding: the keys of an entry
// have a fixed order that is not the sorted order of a JSON object.
std::string encodeCache(const entryMap& entries) {
  std::string out = "{\"entries\":{";
  bool first = true;
  for (const auto& [path, entry] : entries) {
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

// Reads the cache file as a stream of JSON events straight into the entries:
// a start with thousands of files must not build a document tree first.
// Missing keys keep their zero values; unknown keys are skipped whatever they
// hold; a known key of the wrong type, like any other fault in the file,
// fails all of it.
class cacheReader final : public nlohmann::json_sax<json> {
 public:
  entryMap entries;

  bool null() override {
    if (skipped()) return true;
    if (expect_ == want::root) return expectNext(want::done);  // a null document: no entries
    if (expect_ != want::entries) return false;
    entries.clear();
    return expectNext(want::rootKey);
  }
  bool boolean(bool) override { return skipped(); }
  bool number_integer(number_integer_t n) override { return skipped() || setSize(n); }
  bool number_unsigned(number_unsigned_t n) override {
    if (skipped()) return true;
    return n <= uint64_t{std::numeric_limits<int64_t>::max()} && setSize(static_cast<int64_t>(n));
  }
  bool number_float(number_float_t, const string_t&) override { return skipped(); }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& text) override {
    if (skipped()) return true;
    if (expect_ == want::hash) {
      entry_.Hash = std::move(text);
    } else if (expect_ == want::mtime) {
      auto parsed = parseRFC3339(text);
      if (!parsed) return false;
      entry_.Mtime = *parsed;
    } else {
      return false;
    }
    return expectNext(want::entryKey);
  }
  bool start_object(std::size_t) override {
    if (skipped(+1)) return true;
    switch (expect_) {
      case want::root:
        return expectNext(want::rootKey);
      case want::entries:
        entries.clear();
        return expectNext(want::pathKey);
      case want::entry:
        entry_ = {};
        return expectNext(want::entryKey);
      default:
        return false;
    }
  }
  bool key(string_t& name) override {
    if (skipped()) return true;
    switch (expect_) {
      case want::rootKey:
        return name == "entries" ? expectNext(want::entries) : skipValue(want::rootKey);
      case want::pathKey:
        path_ = std::move(name);
        return expectNext(want::entry);
      case want::entryKey:
        if (name == "size") return expectNext(want::size);
        if (name == "mtime") return expectNext(want::mtime);
        if (name == "hash") return expectNext(want::hash);
        return skipValue(want::entryKey);
      default:
        return false;
    }
  }
  bool end_object() override {
    if (skipped(-1)) return true;
    switch (expect_) {
      case want::rootKey:
        return expectNext(want::done);
      case want::pathKey:
        return expectNext(want::rootKey);
      case want::entryKey:
        entries.insert_or_assign(std::move(path_), std::move(entry_));
        return expectNext(want::pathKey);
      default:
        return false;
    }
  }
  bool start_array(std::size_t) override { return skipped(+1); }
  bool end_array() override { return skipped(-1); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // What the next event must be; `skip` swallows one value of any shape.
  enum class want { root, rootKey, entries, pathKey, entry, entryKey, size, mtime, hash, skip, done };

  bool expectNext(want next) {
    expect_ = next;
    return true;
  }
  bool skipValue(want then) {
    resume_ = then;
    return expectNext(want::skip);
  }
  // True while the event belongs to a value being skipped; nesting is +1 for
  // an opening bracket, -1 for a closing one.
  bool skipped(int nesting = 0) {
    if (expect_ != want::skip) return false;
    depth_ += nesting;
    if (depth_ == 0) expect_ = resume_;
    return true;
  }
  bool setSize(int64_t n) {
    if (expect_ != want::size) return false;
    entry_.Size = n;
    return expectNext(want::entryKey);
  }

  want expect_ = want::root;
  want resume_ = want::root;
  int depth_ = 0;  // brackets open inside the value being skipped
  std::string path_;
  fileCacheEntry entry_;
};

// Any fault in the file discards all of it: a half-trusted cache is worse
// than hashing once more.
std::optional<entryMap> decodeCache(const std::string& text) {
  cacheReader reader;
  if (!json::sax_parse(text, &reader)) return std::nullopt;
  return std::move(reader.entries);
}

entryMap loadEntries(const std::string& installDir) {
  const auto text = platform::readWholeFile(cachePath(installDir));
  if (!text) return {};
  return decodeCache(*text).value_or(entryMap{});
}

}  // namespace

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
  (void)platform::makeDirectories(path::directoryOf(target));
  (void)replaceFile(target, text);
}

needsHashResult fileCache::needsHash(const std::string& installDir, std::string_view expectedHash,
                                     const std::string& manifestPath) {
  std::optional<fileCacheEntry> recorded;
  {
    std::shared_lock lock(mu);
    if (auto it = Entries.find(manifestPath); it != Entries.end()) recorded = it->second;
  }
  if (!recorded) return {};
  const auto status = platform::fileStatus(localPath(installDir, manifestPath));
  if (!status) return {};
  if (static_cast<int64_t>(status->size) != recorded->Size || status->modified != recorded->Mtime.instant ||
      recorded->Hash != expectedHash) {
    return {};
  }
  return {false, std::move(recorded->Hash)};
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
