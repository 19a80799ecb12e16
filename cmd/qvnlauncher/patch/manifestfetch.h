// The manifest step of the patch run: the manifest from the update server,
// or from the mirrors of the last accepted release, or else the saved copy.
// One path for every channel: on a signed channel the signature's check is
// one more step of it.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "patch/installfolder.h"
#include "patch/manifestentry.h"
#include "patch/release.h"
#include "platform/ecdsa.h"
#include "platform/http.h"
#include "platform/httpwatch.h"

namespace qvn {

// How long the manifest step waits on its sources. A source that is silent,
// or too slow, by source's limits is left for the next; once the step has
// taken `step`, no further source is asked (a source that still sends at a
// fair pace is not cut off: a large manifest on a slow link takes its time).
struct manifestLimits {
  platform::progressLimits source{.grace = std::chrono::seconds(5), .window = std::chrono::seconds(5), .minBytes = 4096};
  std::chrono::milliseconds step{std::chrono::seconds(45)};
};

// Where a run's manifest comes from and what it must pass.
struct manifestChannel {
  std::string updateURL;  // without a trailing slash
  // Empty: an unsigned channel. Otherwise every manifest must carry the
  // publisher's signature by one of these keys and a release not older than
  // the last one accepted.
  publisherKeys keys;
  manifestLimits limits;
  // The signature's check by one key; tests replace it with a check that
  // fails in itself.
  keyVerifier verify = [](platform::p256Check& check, std::string_view manifest) { return check.verify(manifest); };
};

// Why the run has no manifest from a server: refused when a server answered
// with a manifest that failed the checks, unreachable otherwise.
// The install's own release state that cannot be read stops the run too.
struct manifestError {
  std::optional<refusal> refused;
  Error error;
  bool stateUnreadable = false;
};

// The manifest the run acts on, and what the install keeps of it once the
// files have been checked, before the first new file is placed.
struct runManifest {
  std::vector<manifestEntry> entries;
  // From a server, whole: it becomes the copy a later start falls back on.
  bool fresh = false;
  // On a signed channel, the release state that accepting it saves.
  std::optional<releaseState> accepted;
  // The saved copy stands in for the server's manifest; refused says why,
  // when the server's was refused rather than out of reach.
  bool savedCopy = false;
  std::optional<refusal> refused;
  // The mirrors the files are fetched from before the update URL.
  std::vector<std::string> mirrors;
};
using manifestFetch = std::expected<runManifest, manifestError>;

// The manifest from the server; the saved copy when the server cannot be
// used or its manifest is refused. On a signed channel a manifest is used
// only when its signature and release pass, fetched from the update URL or
// else from the mirrors of the last accepted release. A manifest that lists
// a file the launcher keeps for itself, or two names one file on Windows, is
// refused on any channel. Nothing is written: the run keeps what it accepted
// once its files are checked. beforeParse, when given, is called before the
// first entry is parsed.
[[nodiscard]] manifestFetch downloadManifest(platform::httpClient& client, const manifestChannel& channel,
                                             const installFolder& install,
                                             const std::function<void()>& beforeParse = {});

}  // namespace qvn
