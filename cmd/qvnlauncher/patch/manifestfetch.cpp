// The manifest step: one path per source, the signature one step of it.
#include "patch/manifestfetch.h"

#include <algorithm>
#include <future>
#include <utility>

#include "patch/listednames.h"
#include "patch/manifest.h"
#include "platform/files.h"

namespace qvn {

namespace {

// Beyond the copy's size, room for the release header a served manifest
// has and its copy has not.
constexpr size_t kManifestHeaderRoom = 64 * 1024;

// No line of an entry that a file can match is shorter: a hash of 16 digits,
// two tabs, a path and a size of one character each, and the line feed.
constexpr size_t kShortestEntryLine = 21;

// The length of the copy of the last manifest, which most new ones are about
// as long as: room for that up front spares a large text, and its entries,
// their every doubling into fresh memory. 0 when there is none to go by.
size_t lastManifestBytes(const installFolder& install) {
  const auto copy = platform::fileStatus(install.manifestCopy());
  return copy && copy->size < kMaxManifestBytes ? static_cast<size_t>(copy->size) : 0;
}

std::unexpected<manifestError> unreachable(Error e) { return std::unexpected(manifestError{std::nullopt, std::move(e)}); }
std::unexpected<manifestError> untrusted(manifestRefusal r) {
  return std::unexpected(manifestError{r.why, std::move(r.error)});
}

// The signature file beside a manifest, fetched on a task of its own: the
// client serves several tasks at once. Once it is in, its task makes the
// check ready (the key imported, the algorithms looked up) while the
// manifest is still arriving. Let go when the manifest cannot be had, and
// on every way out before its task is waited for.
class signatureFetch {
 public:
  signatureFetch(platform::httpClient& client, const std::string& baseURL, const publisherKeys& keys)
      : task_(std::async(std::launch::async, [this, &client, url = baseURL + "/downloads/client/manifest.txt.sig",
                                              &keys] { return fetch(client, url, keys); })) {}
  ~signatureFetch() { drop_.cancel(); }

  void letGo() { drop_.cancel(); }
  // The check made ready, or why the manifest is unreachable or refused.
  [[nodiscard]] std::expected<manifestCheck, manifestError> check() {
    fetched sig = task_.get();
    if (!sig.response) return unreachable(wrap("manifest signature could not be fetched", sig.response.error()));
    if (sig.response->status != 200)
      return untrusted({refusal::signatureMissing, Error("manifest signature is missing (server returned " +
                                                         std::to_string(sig.response->status) + ")")});
    if (!*sig.check) return untrusted(std::move(sig.check->error()));
    return std::move(**sig.check);
  }

 private:
  struct fetched {
    Result<platform::httpResponse> response;
    std::optional<checked<manifestCheck>> check;
  };
  fetched fetch(platform::httpClient& client, const std::string& url, const publisherKeys& keys) {
    std::string signature;
    const auto keep = [&](std::string_view chunk) -> Status {
      if (signature.size() + chunk.size() > kMaxSignatureFileBytes) return fail("signature file too large");
      signature.append(chunk);
      return {};
    };
    fetched got{client.get(url, keep, &drop_), std::nullopt};
    if (got.response && got.response->status == 200) got.check = prepareManifestCheck(keys, signature);
    return got;
  }

  platform::httpCancel drop_;
  std::future<fetched> task_;  // last: started once drop_ exists
};

// The manifest from one server, checked: its entries parsed as they arrive,
// and on a signed channel its signature and release against accepted.
manifestFetch fetchFrom(platform::httpClient& client, const std::string& baseURL, const manifestChannel& channel,
                        const installFolder& install, const releaseState& accepted,
                        const std::function<void()>& beforeParse) {
  const bool signedChannel = !channel.keys.empty();
  std::optional<signatureFetch> signature;
  if (signedChannel) signature.emplace(client, baseURL, channel.keys);
  // The signature covers the bytes as served: they are kept until checked.
  std::string text;
  manifestScanner scanner;
  if (const size_t copy = lastManifestBytes(install); copy > 0) {
    if (signedChannel) text.reserve(copy + kManifestHeaderRoom);
    scanner.expectLines(copy / kShortestEntryLine);
  }
  bool parsing = false;
  const auto response = client.get(baseURL + "/downloads/client/manifest.txt", [&](std::string_view chunk) -> Status {
    if (signedChannel) {
      if (text.size() + chunk.size() > kMaxManifestBytes) return fail("manifest beyond the size cap");
      text.append(chunk);
    }
    // Parsed as it arrives: no entry is acted on, or saved, before the
    // checks have passed.
    if (!std::exchange(parsing, true) && beforeParse) beforeParse();
    // Past an over-long line the scanner ignores the rest; past the caps an
    // unsigned body is no manifest, and the transfer ends (a signed one is
    // bounded by the size cap above, and kept whole for its signature).
    if (!scanner.feed(chunk) && scanner.tooLarge() && !signedChannel)
      return fail("manifest beyond the size and entry caps");
    return {};
  });
  if (signature && (!response || response->status != 200)) signature->letGo();
  std::optional<std::expected<manifestCheck, manifestError>> check;
  if (signature) check = signature->check();
  if (!response) return unreachable(wrap("HTTP request failed", response.error()));
  if (response->status != 200) return unreachable(Error("server returned " + std::to_string(response->status)));

  runManifest got;
  if (check) {
    if (!*check) return std::unexpected(std::move(check->error()));
    auto header = checkSignedManifest(
        [&](std::string_view t) { return verifyByAnyKey(**check, t, channel.verify); }, text, accepted.release);
    if (!header) return untrusted(std::move(header.error()));
    got.mirrors = header->mirrors;
    // Kept for rollback: a later manifest must not be older than this one.
    got.accepted = releaseState{std::max(accepted.release, *header->release), std::move(header->mirrors)};
  }
  got.entries = scanner.finish();
  if (auto listed = checkListedNames(got.entries); !listed)
    return untrusted({refusal::malformed, std::move(listed.error())});
  if (got.entries.empty()) got.accepted.reset();
  // Only a whole manifest replaces the copy a later start may fall back on;
  // a signed one is whole once its signature verified.
  got.fresh = signedChannel || (!got.entries.empty() && !scanner.cutShort());
  return got;
}

// The copy of the last manifest standing in for the server's, or err when
// there is none.
manifestFetch savedCopyOr(const installFolder& install, manifestError err, std::vector<std::string> mirrors) {
  auto copy = loadCachedManifest(install);
  if (copy.empty()) return std::unexpected(std::move(err));
  runManifest got;
  got.entries = std::move(copy);
  got.savedCopy = true;
  got.refused = err.refused;
  got.mirrors = std::move(mirrors);
  return got;
}

}  // namespace

manifestFetch downloadManifest(platform::httpClient& server, const manifestChannel& channel,
                               const installFolder& install, const std::function<void()>& beforeParse) {
  // A source that stays silent is left for the next within seconds, not at
  // the client's stall limit, and the step as a whole is bounded however
  // many mirrors there are: then the saved copy stands in.
  const manifestLimits& limits = channel.limits;
  platform::progressWatch watch(limits.source);
  platform::watchedHttpClient client(server, watch);
  const auto now = [&] { return limits.source.now ? limits.source.now() : std::chrono::steady_clock::now(); };
  const auto stepStarted = now();
  // What one more silent source may take: its grace and one window.
  const auto oneMoreSource = limits.source.grace + limits.source.window;
  const auto timeForAnother = [&] { return now() - stepStarted + oneMoreSource <= limits.step; };
  // A state that cannot be read is never taken for "nothing accepted yet":
  // that would let every older signed release in again. An unsigned channel
  // has none.
  releaseState accepted;
  if (!channel.keys.empty()) {
    auto state = loadReleaseState(install);
    if (!state) return std::unexpected(manifestError{std::nullopt, std::move(state.error()), true});
    accepted = std::move(*state);
  }
  manifestFetch fetched = fetchFrom(client, channel.updateURL, channel, install, accepted, beforeParse);
  // Mirrors cannot lie on a signed channel: they stand in for an update URL
  // that failed. The first refusal on grounds of trust is the one told.
  std::optional<manifestError> refused;
  for (size_t i = 0; !fetched; ++i) {
    if (fetched.error().refused && !refused) refused = fetched.error();
    if (i == accepted.mirrors.size() || !timeForAnother()) break;
    fetched = fetchFrom(client, accepted.mirrors[i], channel, install, accepted, beforeParse);
  }
  if (fetched) return fetched;
  // The server cannot be used: the copy of the last manifest stands in.
  if (beforeParse) beforeParse();
  return savedCopyOr(install, refused ? std::move(*refused) : std::move(fetched.error()), accepted.mirrors);
}

}  // namespace qvn
