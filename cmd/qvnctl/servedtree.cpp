#define XXH_STATIC_LINKING_ONLY  // the hash state on the stack
#include "servedtree.h"

#include <xxhash.h>

#include <charconv>
#include <optional>

#include "patch/blockindex.h"
#include "patch/filehash.h"
#include "patch/download.h"
#include "patch/limits.h"
#include "patch/release.h"
#include "platform/files.h"

namespace qvn::ctl {

namespace {

// Requests at once to one server: enough to hide the round trips of a tree
// of small files, few enough for any web server.
constexpr unsigned kRequestsAtOnce = 8;

struct fetched {
  int status = 0;
  int64_t size = 0;  // of the whole resource, as the answer tells it
  uint64_t hash = 0;  // of the body, when hashed
};

// The size behind "bytes 0-0/N" or "bytes */N".
std::optional<int64_t> totalOf(std::string_view contentRange) {
  const size_t slash = contentRange.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  int64_t n = 0;
  const auto tail = contentRange.substr(slash + 1);
  const auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), n);
  if (ec != std::errc() || end != tail.data() + tail.size()) return std::nullopt;
  return n;
}

// The resource's status and size from its first byte only (a server that
// ignores ranges sends it whole, and it is counted); hashed whole when whole.
Result<fetched> fetch(platform::httpClient& client, const std::string& url, bool whole) {
  fetched got;
  XXH64_state_t state;
  XXH64_reset(&state, 0);
  int64_t bodyBytes = 0;
  std::optional<int64_t> total;
  const platform::httpHeadSink onHead = [&](const platform::httpHead& head) -> Status {
    got.status = head.status;
    if (head.status == 206 || head.status == 416) total = totalOf(head.contentRange);
    return {};
  };
  const platform::httpBodySink sink = [&](std::string_view chunk) -> Status {
    bodyBytes += static_cast<int64_t>(chunk.size());
    if (whole) XXH64_update(&state, chunk.data(), chunk.size());
    return {};
  };
  std::optional<platform::byteRange> range;
  if (!whole) range = platform::byteRange{0, 0};
  auto response = client.fetch({.url = url, .range = range, .onHead = &onHead, .sink = sink});
  if (!response) return fail(std::move(response.error()));
  got.status = response->status;
  if (got.status == 416 && !total) total = 0;
  got.size = total.value_or(bodyBytes);
  got.hash = XXH64_digest(&state);
  if (got.status == 206 || got.status == 416) got.status = 200;
  return got;
}

// The whole body of url, up to limit bytes.
Result<std::pair<int, std::string>> fetchBytes(platform::httpClient& client, const std::string& url, size_t limit) {
  std::string body;
  auto response = client.get(url, [&](std::string_view chunk) -> Status {
    if (body.size() + chunk.size() > limit) return fail("larger than " + std::to_string(limit) + " bytes");
    body.append(chunk);
    return {};
  });
  if (!response) return fail(std::move(response.error()));
  return std::pair{response->status, std::move(body)};
}

// One served file against what it should be: its size, and in deep mode its
// hash too.
std::optional<std::string> fileProblem(platform::httpClient& client, const std::string& url, int64_t size,
                                       std::optional<std::string_view> hash) {
  auto got = fetch(client, url, hash.has_value());
  if (!got) return got.error().text();
  if (got->status == 404) return "missing (404)";
  if (got->status != 200) return "answered " + std::to_string(got->status);
  if (got->size != size) return std::to_string(got->size) + " bytes served, not " + std::to_string(size);
  if (hash && hex16(got->hash) != *hash) return "the bytes served hash to " + hex16(got->hash) + ", not " + std::string(*hash);
  return std::nullopt;
}

}  // namespace

std::vector<treeProblem> checkServedTree(platform::httpClient& client, const std::string& baseURL,
                                         const publishedTree& tree, bool deep) {
  const std::string base = baseURL.ends_with('/') ? baseURL.substr(0, baseURL.size() - 1) : baseURL;
  const std::string prefix = base + "/downloads/client/";
  std::vector<treeProblem> problems;
  // A server one release behind serves another manifest: told once, with
  // the release it serves, rather than as every file that differs.
  for (const auto& [name, local, limit] : {std::tuple{"manifest.txt", &tree.manifest, kMaxManifestBytes},
                                          std::tuple{"manifest.txt.sig", &tree.signature, kMaxSignatureFileBytes}}) {
    auto served = fetchBytes(client, prefix + name, limit);
    if (!served) {
      problems.push_back({prefix + name, served.error().text()});
      return problems;
    }
    const bool expected = !local->empty() || std::string_view(name) == "manifest.txt";
    if (served->first == 404 && !expected) continue;
    if (served->first != 200) {
      problems.push_back({prefix + name, "answered " + std::to_string(served->first)});
    } else if (served->second != *local) {
      std::string what = "differs from the published one";
      if (std::string_view(name) == "manifest.txt") {
        const auto release = readReleaseHeader(served->second);
        if (release && release->release) what += " (it is release " + std::to_string(*release->release) + ")";
      }
      problems.push_back({prefix + name, what});
    }
  }
  if (!problems.empty()) return problems;

  const auto job = [&](size_t i) {
    std::vector<treeProblem> found;
    const manifestEntry& e = tree.entries[i];
    const auto hash = deep ? std::optional<std::string_view>(e.hash) : std::nullopt;
    if (auto problem = fileProblem(client, downloadURL(base, e.path), e.size, hash))
      found.push_back({prefix + e.path, *problem});
    if (!e.blocks.empty()) {
      const std::string indexName = blockIndexName(e.path);
      const auto local = platform::fileStatus(localPath(tree.root, indexName));
      if (local) {
        const auto indexHash = deep ? std::optional<std::string_view>(e.blocks) : std::nullopt;
        if (auto problem = fileProblem(client, downloadURL(base, indexName), static_cast<int64_t>(local->size), indexHash))
          found.push_back({prefix + indexName, *problem});
      }
    }
    return found;
  };
  return onAllCores(tree.entries.size(), kRequestsAtOnce, [&](size_t i) { return tree.entries[i].size; }, job);
}

}  // namespace qvn::ctl
