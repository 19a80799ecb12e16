// The patch run: manifest, first pass, downloads, launcher update,
// verification pass.
#include "patch/patcher.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <optional>
#include <utility>

#include "base/text.h"
#include "guard/crashlog.h"
#include "guard/failureguard.h"
#include "patch/downloads.h"
#include "patch/freespace.h"
#include "patch/listednames.h"
#include "patch/manifestpath.h"
#include "patch/shapechange.h"
#include "platform/files.h"
#include "platform/httpwatch.h"
#include "platform/ratelimit.h"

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
size_t lastManifestBytes(const std::string& installDir) {
  const auto copy = platform::fileStatus(installFolder(installDir).manifestCopy());
  return copy && copy->size < kMaxManifestBytes ? static_cast<size_t>(copy->size) : 0;
}

// The running executable is never downloaded over; a newer one is fetched
// beside it and swapped in at the next start.
bool isLauncherEntry(std::string_view manifestPath) { return text::toLower(manifestPath) == "launcher.exe"; }

// The file's name without its folders, for the player.
std::string_view lastElement(std::string_view manifestPath) {
  const size_t sep = manifestPath.find_last_of("/\\");
  return sep == std::string_view::npos ? manifestPath : manifestPath.substr(sep + 1);
}

struct outOfDate {
  std::vector<manifestEntry> downloads;
  std::optional<manifestEntry> launcher;

  int64_t totalSize() const {
    int64_t total = launcher ? launcher->size : 0;
    for (const manifestEntry& e : downloads) total += e.size;
    return total;
  }
};

int64_t totalSize(const std::vector<manifestEntry>& entries) {
  int64_t total = 0;
  for (const manifestEntry& e : entries) total += e.size;
  return total;
}

// Whether the cache or a fresh hash vouches for an entry's file; a hash that
// was computed is recorded in the cache. Without trustCache only a hash does.
bool isCurrent(const std::string& installDir, platform::treeStatus& files, const manifestEntry& e, fileCache& cache,
               const localHasher& hashLocal, bool trustCache) {
  if (isProtectedFile(e.path)) return true;
  if (trustCache && !cache.needsHash(files, e.hash, e.path).needed) return true;
  const std::string hash = hashLocal(localPath(installDir, e.path));
  if (!hash.empty()) cache.update(installDir, e.path, hash);
  return hashMatches(hash, e.hash);
}

// Works out isCurrent for the entries ahead of the first pass on every core:
// reading the status of thousands of files, or hashing several large ones,
// goes faster side by side. The pass still takes the answers in manifest
// order, so its progress and outcome are those of one task.
class checkAhead {
 public:
  checkAhead(const std::string& installDir, std::span<const manifestEntry> entries, fileCache& cache,
             const localHasher& hashLocal, bool trustCache)
      : installDir_(installDir),
        entries_(entries),
        cache_(cache),
        hashLocal_(hashLocal),
        trustCache_(trustCache),
        answers_(entries.size()) {
    // The pass's own task checks entries too (see current), so one core fewer.
    const size_t helpers = std::min<size_t>(entries.size(), std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 1);
    for (size_t i = 0; i < helpers; ++i) {
      helpers_.emplace_back([this] {
        platform::treeStatus files(installDir_);
        while (checkNext(files)) {
        }
      });
    }
  }
  ~checkAhead() { stop_ = true; }  // the helpers end after their present entry and are joined

  // The answer for entry i. Rather than wait for it, the caller checks the
  // entries nobody has taken yet; it waits only for an entry a helper is
  // still checking. A fault on any task is raised here.
  bool current(size_t i) {
    while (answers_[i] == kUnknown && checkNext(files_)) {
    }
    if (answers_[i] == kUnknown) {
      std::unique_lock lock(waitMu_);
      waiting_ = true;
      answered_.wait(lock, [&] { return answers_[i] != kUnknown; });
      waiting_ = false;
    }
    const char a = answers_[i];  // a fault may still give way to a helper's answer
    if (a == kFault) std::rethrow_exception(fault_);
    return a == kCurrent;
  }

 private:
  enum answer : char { kUnknown, kCurrent, kStale, kFault };

  // Checks the next entry nobody has taken; false when none is left.
  bool checkNext(platform::treeStatus& files) {
    const size_t k = stop_ ? entries_.size() : next_++;
    if (k >= entries_.size()) return false;
    try {
      answer(k, isCurrent(installDir_, files, entries_[k], cache_, hashLocal_, trustCache_) ? kCurrent : kStale);
      return true;
    } catch (...) {
      recordFault();
      return false;
    }
  }
  void answer(size_t i, enum answer a) {
    answers_[i] = a;
    wake();
  }
  // Wakes the pass if it waits. Both sides use sequentially consistent
  // operations: either the pass sees the answer before it sleeps, or this
  // sees it waiting and takes the lock, which the pass holds until it sleeps.
  void wake() {
    if (!waiting_) return;  // thousands of answers, few of them awaited
    { std::lock_guard lock(waitMu_); }
    answered_.notify_all();
  }
  // Every entry no task will answer now answers with the first fault.
  void recordFault() {
    std::call_once(faulted_, [this] { fault_ = std::current_exception(); });
    stop_ = true;
    for (std::atomic<char>& a : answers_) {
      char unknown = kUnknown;
      a.compare_exchange_strong(unknown, kFault);
    }
    wake();
  }

  const std::string& installDir_;
  platform::treeStatus files_{installDir_};  // the pass's own task's reader
  std::span<const manifestEntry> entries_;
  fileCache& cache_;
  const localHasher& hashLocal_;
  const bool trustCache_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::atomic<char>> answers_;
  // std::atomic::wait is not used: libstdc++ 12 can miss a wake-up where the
  // system has no futex (Windows).
  std::mutex waitMu_;
  std::condition_variable answered_;
  std::atomic<bool> waiting_{false};
  std::once_flag faulted_;
  std::exception_ptr fault_;           // set once, before any kFault answer
  std::vector<std::jthread> helpers_;  // last: joined before the members they use go
};

// Settles every entry the cache or a hash vouches for; the rest must be fetched.
outOfDate firstPass(patcherState& state, const std::string& installDir, const std::vector<manifestEntry>& entries,
                    fileCache& cache, verifiedSet& verified, const localHasher& hashLocal, bool trustCache) {
  outOfDate stale;
  // A file listed twice is fetched once: two workers would share one
  // temporary file.
  std::unordered_set<std::string> queued;
  checkAhead ahead(installDir, entries, cache, hashLocal, trustCache);
  const size_t n = entries.size();
  for (size_t i = 1; i <= n; ++i) {
    const manifestEntry& e = entries[i - 1];
    state.setProgress("Checking for updates...", (static_cast<double>(i) / static_cast<double>(n)) * 0.1);
    if (ahead.current(i - 1)) {
      verified.insert(e.path);
    } else if (isLauncherEntry(e.path)) {
      stale.launcher = e;
    } else if (queued.insert(fileIdentity(e.path)).second) {
      stale.downloads.push_back(e);
    }
  }
  return stale;
}

// Hashes what neither the first pass nor a download settled; false at the
// first file that does not match.
bool verificationPass(patcherState& state, const std::string& installDir, const std::vector<manifestEntry>& entries,
                      fileCache& cache, const verifiedSet& verified, bool launcherUpdated, double start,
                      const localHasher& hashLocal) {
  const size_t n = entries.size();
  for (size_t k = 1; k <= n; ++k) {
    const manifestEntry& e = entries[k - 1];
    state.setProgress("Verifying game files...", ((1 - start) * static_cast<double>(k)) / static_cast<double>(n) + start);
    if (verified.contains(e.path) || (launcherUpdated && isLauncherEntry(e.path))) continue;
    const std::string hash = hashLocal(localPath(installDir, e.path));
    if (!hashMatches(hash, e.hash)) return false;
    cache.update(installDir, e.path, hash);
  }
  return true;
}

}  // namespace

std::thread patcherState::start(std::string installDir, httpClientFactory makeClient) {
  return std::thread([self = shared_from_this(), installDir = std::move(installDir), makeClient = std::move(makeClient)] {
    const auto fault = runGuarded([&] {
      std::unique_ptr<platform::httpClient> client;
      self->runMaking(installDir, [&]() -> platform::httpClient& {
        client = makeClient();
        return *client;
      });
    });
    if (!fault) return;
    writeCrashLogTo(installDir, std::chrono::system_clock::now(), launcherBuildTexts(), "patcher panic: " + *fault,
                    "");
    self->setFailed(kPatchUnexpectedMessage);
  });
}

void patcherState::run(const std::string& installDir, platform::httpClient& client) {
  runMaking(installDir, [&client]() -> platform::httpClient& { return client; });
}

void patcherState::runMaking(const std::string& installDir, const std::function<platform::httpClient&()>& makeClient) {
  setProgress("Checking for updates...", 0);
  // The cache file is read while the manifest is on its way, and then the
  // status of the files it records, until the manifest is in: most of them
  // are the files the manifest names. The manifest is not parsed while the
  // cache file is: both build a table of every file, and two tasks filling
  // tables at once mostly wait for each other's memory.
  std::promise<void> cacheRead;
  std::atomic<bool> manifestIn{false};
  auto cacheFile = std::async(std::launch::async, [&installDir, &cacheRead, &manifestIn] {
    std::unique_ptr<fileCache> cache;
    try {
      cache.reset(new fileCache(loadFileCache(installDir)));  // made in place: a cache cannot move
    } catch (...) {
      cacheRead.set_value();
      throw;
    }
    cacheRead.set_value();
    platform::treeStatus files(installDir);
    cache->lookAhead(files, manifestIn);
    return cache;
  });
  // Whatever ends the run from here on ends the look-ahead first.
  const struct stopLooking {
    std::atomic<bool>& stop;
    ~stopLooking() { stop = true; }
  } stopLookingAtEnd{manifestIn};
  // One cap for every request of the run, however many are in flight.
  platform::httpClient& made = makeClient();
  std::optional<platform::rateLimit> cap;
  std::optional<platform::limitedHttpClient> capped;
  if (downloadLimit_ > 0) {
    cap.emplace(downloadLimit_, platform::burstFor(downloadLimit_));
    capped.emplace(made, *cap);
  }
  platform::httpClient& client = capped ? static_cast<platform::httpClient&>(*capped) : made;
  auto manifest = downloadManifest(client, installDir, [read = cacheRead.get_future().share()] { read.wait(); });
  manifestIn = true;
  if (!manifest) {
    const manifestError& why = manifest.error();
    if (why.stateUnreadable) return setFailed(releaseStateMessage(installFolder(installDir).releaseStateFile(), why.error.text()));
    return setFailed(why.refused ? untrustedManifestMessage(why.error.text()) : connectFailedMessage(why.error));
  }
  if (manifest->entries.empty()) return setFailed(kPatchEmptyManifestMessage);
  const std::vector<manifestEntry>& entries = manifest->entries;

  const std::unique_ptr<fileCache> loadedCache = cacheFile.get();
  fileCache& cache = *loadedCache;
  verifiedSet verified;
  verified.reserve(entries.size());  // one table for the run, not one per doubling
  const int64_t manifestTotal = totalSize(entries);

  const outOfDate stale = firstPass(*this, installDir, entries, cache, verified, hashLocal_, !hashEveryFile_);
  const double c = manifestTotal > 0 ? static_cast<double>(stale.totalSize()) / static_cast<double>(manifestTotal) : 0;
  const double d = 0.1 + 0.4 * (1 - c);
  const double e = d + 0.85 * c;
  setProgress("Checking for updates...", d);

  // Before anything is written or fetched: a full disk is told now, with
  // both figures, not as a file that failed half way.
  // Only a run with downloads names their temporary files: a start with
  // nothing to fetch does not go over the whole manifest again.
  std::optional<tempNames> temps;
  if (!stale.downloads.empty()) temps.emplace(entries, stale.downloads);
  const auto heldInTemp = [&](const manifestEntry& entry) -> int64_t {
    const auto st = platform::fileStatus(localPath(installDir, temps->of(entry.path)));
    return st ? static_cast<int64_t>(std::min<uint64_t>(st->size, kMaxFileSize)) : 0;
  };
  if (auto shortfall = spaceShortfall(installDir, bytesToWrite(stale.downloads, stale.launcher, heldInTemp)))
    return setFailed(std::move(*shortfall));

  if (auto kept = keepAccepted(installDir, *manifest, stale.downloads); !kept)
    return setFailed(saveFailedMessage(lastElement(kept.error().text())));

  if (!stale.downloads.empty()) {
    if (auto downloaded = downloadFilesParallel(client, installDir, stale.downloads, cache, verified, d, e, *temps);
        !downloaded) {
      const std::string_view name = lastElement(downloaded.error().error.text());
      return setFailed(downloaded.error().kind == downloadFailure::save ? saveFailedMessage(name)
                                                                        : downloadFailedMessage(name));
    }
  }
  const bool launcherUpdated = stale.launcher.has_value();
  if (launcherUpdated) {
    setProgress("Downloading game files...", e - 0.01);
    if (!downloadLauncherUpdate(client, installDir, stale.launcher->hash, stale.launcher->path,
                                stale.launcher->size)) {
      return setFailed(kPatchLauncherDownloadMessage);
    }
  }

  setProgress("Verifying game files...", e);
  const bool allMatch = verificationPass(*this, installDir, entries, cache, verified, launcherUpdated, e, hashLocal_);
  if (cache.Updated) cache.saveFileCache(installDir);
  if (!allMatch) return setFailed(kPatchVerifyMessage);
  finish(launcherUpdated, manifest->refused);
}

manifestFetch patcherState::fetchSignedManifest(platform::httpClient& client, const std::string& baseURL,
                                                const std::string& installDir, const releaseState& accepted,
                                                const std::function<void()>& beforeParse) {
  const auto unreachable = [](Error e) { return std::unexpected(manifestError{std::nullopt, std::move(e)}); };
  const auto untrusted = [](manifestRefusal r) { return std::unexpected(manifestError{r.why, std::move(r.error)}); };
  // The signature comes beside the manifest: the client serves several tasks
  // at once. It is let go when the manifest cannot be had. Once it is in,
  // its task makes the check ready (the key imported, the algorithms looked
  // up) while the manifest is still arriving.
  platform::httpCancel dropSignature;
  struct signatureFetched {
    Result<platform::httpResponse> response;
    std::optional<checked<manifestCheck>> check;
  };
  auto sigFetch = std::async(std::launch::async, [&] {
    std::string signature;
    const auto keep = [&](std::string_view chunk) -> Status {
      if (signature.size() + chunk.size() > kMaxSignatureFileBytes) return fail("signature file too large");
      signature.append(chunk);
      return {};
    };
    signatureFetched fetched{client.get(baseURL + "/downloads/client/manifest.txt.sig", keep, &dropSignature),
                             std::nullopt};
    if (fetched.response && fetched.response->status == 200)
      fetched.check = prepareManifestCheck(publicKeys_, signature);
    return fetched;
  });
  // A fault on the way out lets it go too, before its task is waited for.
  const struct letGo {
    platform::httpCancel& request;
    ~letGo() { request.cancel(); }
  } letSignatureGoAtEnd{dropSignature};
  // The signature covers the bytes as served: they are kept until checked.
  std::string text;
  manifestScanner scanner;
  if (const size_t copy = lastManifestBytes(installDir); copy > 0) {
    text.reserve(copy + kManifestHeaderRoom);
    scanner.expectLines(copy / kShortestEntryLine);
  }
  bool parsing = false;
  const auto response = client.get(baseURL + "/downloads/client/manifest.txt", [&](std::string_view chunk) -> Status {
    if (text.size() + chunk.size() > kMaxManifestBytes) return fail("manifest beyond the size cap");
    text.append(chunk);
    // Parsed as it arrives: no entry is acted on, or saved, before the
    // signature check has passed.
    if (!std::exchange(parsing, true) && beforeParse) beforeParse();
    scanner.feed(chunk);
    return {};
  });
  if (!response || response->status != 200) dropSignature.cancel();
  signatureFetched sig = sigFetch.get();
  if (!response) return unreachable(wrap("HTTP request failed", response.error()));
  if (response->status != 200) return unreachable(Error("server returned " + std::to_string(response->status)));
  if (!sig.response) return unreachable(wrap("manifest signature could not be fetched", sig.response.error()));
  if (sig.response->status != 200)
    return untrusted({refusal::signatureMissing, Error("manifest signature is missing (server returned " +
                                                       std::to_string(sig.response->status) + ")")});
  if (!*sig.check) return untrusted(std::move(sig.check->error()));

  manifestCheck& check = **sig.check;
  auto header = checkSignedManifest([&](std::string_view t) { return verifyByAnyKey(check, t, verifyManifest_); }, text,
                                    accepted.release);
  if (!header) return untrusted(std::move(header.error()));
  std::vector<manifestEntry> entries = scanner.finish();
  if (auto listed = checkListedNames(entries); !listed) return untrusted({refusal::malformed, std::move(listed.error())});
  sources_ = std::make_unique<downloadSources>(updateURL_, header->mirrors);
  // Kept for rollback: a later manifest must not be older than this one.
  std::optional<releaseState> keep;
  if (!entries.empty()) keep = releaseState{std::max(accepted.release, *header->release), std::move(header->mirrors)};
  return runManifest{std::move(entries), true, std::move(keep), std::nullopt};
}

manifestFetch patcherState::savedCopyOr(const std::string& installDir, manifestError err,
                                        std::vector<std::string> mirrors) {
  auto copy = loadCachedManifest(installDir);
  if (copy.empty()) return std::unexpected(std::move(err));
  // A refusal is told as such: a player whose update is tampered with is not
  // told the server is offline, nor an operator that a broken release works.
  if (err.refused) {
    setProgress(refusedStatus(*err.refused), 0.01);
  } else {
    setProgress("Using cached manifest (offline)", 0.01);
  }
  sources_ = std::make_unique<downloadSources>(updateURL_, std::move(mirrors));
  return runManifest{std::move(copy), false, std::nullopt, err.refused};
}

manifestFetch patcherState::downloadManifest(platform::httpClient& server, const std::string& installDir,
                                             const std::function<void()>& beforeParse) {
  // A source that stays silent is left for the next within seconds, not at
  // the client's stall limit, and the step as a whole is bounded however
  // many mirrors there are: then the saved copy stands in.
  // Two transfers at once on a signed channel: the manifest and its signature.
  platform::progressWatch watch(underCap(manifestLimits_.source, 2));
  platform::watchedHttpClient client(server, watch);
  const auto now = [&] {
    return manifestLimits_.source.now ? manifestLimits_.source.now() : std::chrono::steady_clock::now();
  };
  const auto stepStarted = now();
  // What one more silent source may take: its grace and one window.
  const auto oneMoreSource = manifestLimits_.source.grace + manifestLimits_.source.window;
  const auto timeForAnother = [&] { return now() - stepStarted + oneMoreSource <= manifestLimits_.step; };
  if (!publicKeys_.empty()) {
    // A state that cannot be read is never taken for "nothing accepted yet":
    // that would let every older signed release in again.
    auto state = loadReleaseState(installDir);
    if (!state) return std::unexpected(manifestError{std::nullopt, std::move(state.error()), true});
    const releaseState& accepted = *state;
    manifestFetch fetched = fetchSignedManifest(client, updateURL_, installDir, accepted, beforeParse);
    // Mirrors cannot lie on a signed channel: they stand in for an update
    // URL that failed. The first refusal on grounds of trust is the one told.
    std::optional<manifestError> refused;
    for (size_t i = 0; !fetched; ++i) {
      if (fetched.error().refused && !refused) refused = fetched.error();
      if (i == accepted.mirrors.size() || !timeForAnother()) break;
      fetched = fetchSignedManifest(client, accepted.mirrors[i], installDir, accepted, beforeParse);
    }
    if (fetched) return fetched;
    if (beforeParse) beforeParse();
    return savedCopyOr(installDir, refused ? std::move(*refused) : std::move(fetched.error()), accepted.mirrors);
  }

  manifestScanner scanner;
  scanner.expectLines(lastManifestBytes(installDir) / kShortestEntryLine);
  bool parsing = false;
  const auto response = client.get(updateURL_ + "/downloads/client/manifest.txt", [&](std::string_view chunk) -> Status {
    if (!std::exchange(parsing, true) && beforeParse) beforeParse();
    // Past an over-long line the scanner ignores the rest; past the caps the
    // body is no manifest, and the transfer ends.
    if (!scanner.feed(chunk) && scanner.tooLarge()) return fail("manifest beyond the size and entry caps");
    return {};
  });
  if (response && response->status == 200) {
    auto entries = scanner.finish();
    if (auto listed = checkListedNames(entries); !listed)
      return savedCopyOr(installDir, {refusal::malformed, std::move(listed.error())}, {});
    // Only a whole manifest replaces the copy a later start may fall back on.
    const bool whole = !entries.empty() && !scanner.cutShort();
    return runManifest{std::move(entries), whole, std::nullopt, std::nullopt};
  }

  // The server cannot be used: the copy of the last manifest stands in.
  if (beforeParse) beforeParse();
  Error why = response ? Error("server returned " + std::to_string(response->status))
                       : wrap("HTTP request failed", response.error());
  return savedCopyOr(installDir, {std::nullopt, std::move(why)}, {});
}

Status patcherState::keepAccepted(const std::string& installDir, const runManifest& manifest,
                                  std::span<const manifestEntry> downloads) {
  // The floor first: a release whose files are placed while the install
  // still remembers an older one could be replaced by that one again.
  if (manifest.accepted) {
    if (auto saved = saveReleaseState(installDir, *manifest.accepted); !saved)
      return fail(std::string(lastElement(installFolder(installDir).releaseStateFile())));
  }
  // What stands where a new file or folder goes is cleared while the copy of
  // the manifest that listed it is still there to say it is a game file.
  if (manifest.fresh) {
    if (auto cleared = clearShapeChanges(installDir, downloads); !cleared) return cleared;
    saveManifest(installDir, manifest.entries);
  }
  return {};
}

}  // namespace qvn
