#include "patch/cachereader.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/zonedtime.h"

namespace qvn {

namespace {

using nlohmann::json;

// Walks the written form; every step is false or empty at the first byte
// that form would not have.
class writtenForm {
 public:
  explicit writtenForm(std::string_view text) : rest_(text) {}

  bool literal(std::string_view expected) {
    if (!rest_.starts_with(expected)) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }
  bool atEnd() const { return rest_.empty(); }

  // A quoted string of printable ASCII: the bytes the JSON text holds are
  // then exactly the string's bytes.
  std::optional<std::string_view> plainString() {
    if (!literal("\"")) return std::nullopt;
    size_t n = 0;
    for (; n < rest_.size() && rest_[n] != '"'; ++n) {
      if (rest_[n] < 0x20 || rest_[n] > 0x7E || rest_[n] == '\\') return std::nullopt;
    }
    if (n == rest_.size()) return std::nullopt;
    const std::string_view s = rest_.substr(0, n);
    rest_.remove_prefix(n + 1);
    return s;
  }

  // A JSON integer within int64_t: an optional minus, then 0 or digits
  // without a leading zero.
  std::optional<int64_t> integer() {
    const size_t sign = rest_.starts_with('-') ? 1 : 0;
    size_t end = sign;
    while (end < rest_.size() && rest_[end] >= '0' && rest_[end] <= '9') ++end;
    if (end == sign || (rest_[sign] == '0' && end > sign + 1)) return std::nullopt;
    int64_t value = 0;
    if (std::from_chars(rest_.data(), rest_.data() + end, value).ec != std::errc()) return std::nullopt;
    rest_.remove_prefix(end);
    return value;
  }

 private:
  std::string_view rest_;
};

// {"size":N,"mtime":"...","hash":"..."} after its path and colon.
std::optional<fileCacheEntry> writtenEntry(writtenForm& in) {
  fileCacheEntry entry;
  if (!in.literal("{\"size\":")) return std::nullopt;
  const auto size = in.integer();
  if (!size || !in.literal(",\"mtime\":")) return std::nullopt;
  entry.Size = *size;
  const auto mtime = in.plainString();
  if (!mtime) return std::nullopt;
  auto parsed = parseRFC3339(*mtime);
  if (!parsed) return std::nullopt;
  entry.Mtime = *parsed;
  if (!in.literal(",\"hash\":")) return std::nullopt;
  const auto hash = in.plainString();
  if (!hash || !in.literal("}")) return std::nullopt;
  entry.Hash = std::string(*hash);
  return entry;
}

// Reads the cache file as a stream of JSON events straight into the entries:
// a start with thousands of files must not build a document tree first.
// Missing keys keep their zero values; unknown keys are skipped whatever they
// hold; a known key of the wrong type, like any other fault in the file,
// fails all of it.
class cacheReader final : public nlohmann::json_sax<json> {
 public:
  cacheEntries entries;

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
        entries.insert_or_assign(entries.end(), std::move(path_), std::move(entry_));  // written in order: no search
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


}  // namespace

std::optional<cacheEntries> decodeWrittenCache(std::string_view text) {
  writtenForm in(text);
  if (!in.literal("{\"entries\":{")) return std::nullopt;
  cacheEntries entries;
  if (in.literal("}}")) return in.atEnd() ? std::optional(std::move(entries)) : std::nullopt;
  for (;;) {
    const auto path = in.plainString();
    if (!path || !in.literal(":")) return std::nullopt;
    auto entry = writtenEntry(in);
    if (!entry) return std::nullopt;
    // Written in byte order: each goes at the end, with no search of the tree.
    entries.insert_or_assign(entries.end(), std::string(*path), std::move(*entry));
    if (in.literal(",")) continue;
    if (in.literal("}}") && in.atEnd()) return entries;
    return std::nullopt;
  }
}

std::optional<cacheEntries> decodeCacheJson(std::string_view text) {
  cacheReader reader;
  if (!json::sax_parse(text, &reader)) return std::nullopt;
  return std::move(reader.entries);
}

std::optional<cacheEntries> decodeCache(std::string_view text) {
  if (auto written = decodeWrittenCache(text)) return written;
  return decodeCacheJson(text);
}

}  // namespace qvn
