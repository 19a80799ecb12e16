// The patch run as its steps, each moving the progress bar through its own
// share of it.
#include "patch/patcher.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "patch/cache.h"
#include "patch/fetcher.h"
#include "patch/filecheck.h"
#include "patch/freespace.h"
#include "patch/manifest.h"
#include "patch/ratemeter.h"
#include "patch/shapechange.h"
#include "platform/files.h"
#include "platform/httpproxy.h"
#include "platform/ratelimit.h"

namespace qvn {

std::string connectFailedMessage(const Error& why) {
  const Error* proxy = platform::proxyFailureOf(why);
  if (proxy == nullptr) return kPatchConnectMessage;
  return proxy->text() +
         ".\n\nPlease check this computer's proxy settings, or ask the network's administrator. [E:7]";
}

std::string untrustedManifestMessage(std::string_view reason) {
  return "The update server's file list cannot be trusted (" + std::string(reason) +
         ").\n\nPlease try again later. [E:7]";
}

std::string releaseStateMessage(std::string_view path, std::string_view reason) {
  return "The launcher's record of the last accepted release, " + std::string(path) + ", cannot be read (" +
         std::string(reason) +
         ").\n\nPlease contact support. Deleting that file resets the record; the launcher then accepts the "
         "update server's current release. [E:6]";
}

std::string downloadFailedMessage(std::string_view fileName) {
  return "Failed to download " + std::string(fileName) + ".\n\nPlease check your connection and try again. [E:9]";
}

std::string saveFailedMessage(std::string_view fileName) {
  return "Failed to save " + std::string(fileName) +
         ".\n\nPlease check free disk space and folder permissions. [E:9]";
}

namespace {

// The progress bar's shares of the run. The check moves it through the first
// kCheckShare, entry by entry; the files found current then earn
// kCurrentShare of it by their share of the manifest's bytes, and the
// downloads kDownloadShare by theirs; the verification takes what is left.
constexpr double kCheckShare = 0.1;
constexpr double kCurrentShare = 0.4;
constexpr double kDownloadShare = 0.85;
// The launcher's update is told just short of the downloads' end.
constexpr double kLauncherUpdateLead = 0.01;
// Where the bar stands while the saved copy of the manifest stands in.
constexpr double kSavedCopyProgress = 0.01;

constexpr int64_t kMegabyte = 1024 * 1024;

// The file's name without its folders, for the player.
std::string_view lastElement(std::string_view manifestPath) {
  const size_t sep = manifestPath.find_last_of("/\\");
  return sep == std::string_view::npos ? manifestPath : manifestPath.substr(sep + 1);
}

int64_t totalSize(const std::vector<manifestEntry>& entries) {
  int64_t total = 0;
  for (const manifestEntry& e : entries) total += e.size;
  return total;
}

// "Downloading game files... 42% (3 / 7 MB)", which the pace follows once it is known.
std::string downloadStatus(int64_t downloaded, int64_t total) {
  // Wide enough for 100 times any total of a manifest.
  const auto percent = static_cast<int64_t>(__int128{100} * downloaded / std::max<int64_t>(total, 1));
  return "Downloading game files... " + std::to_string(percent) + "% (" + std::to_string(downloaded / kMegabyte) +
         " / " + std::to_string(std::max(total, kMegabyte) / kMegabyte) + " MB)";
}

// What the steps of one run share once the manifest is in. Each step tells
// the record of its progress; one that fails tells it why and returns false.
struct runContext {
  patcherState& state;
  const installFolder& install;
  const runManifest manifest;
  fileCache& cache;
  verifiedSet verified{};
  outOfDate stale{};
  // Only a run with downloads names their temporary files: a start with
  // nothing to fetch does not go over the whole manifest again.
  std::optional<tempNames> temps{};
  // Where the bar stands once the check, and then the downloads, are done.
  double checked = 0;
  double downloaded = 0;
};

// Settles every entry the cache or a hash vouches for; the rest must be fetched.
void checkStep(runContext& run, const localHasher& hashLocal, bool trustCache) {
  const std::vector<manifestEntry>& entries = run.manifest.entries;
  run.verified.reserve(entries.size());  // one table for the run, not one per doubling
  run.stale = firstPass(run.state, run.install, entries, run.cache, run.verified, hashLocal, trustCache, kCheckShare);
  const int64_t manifestTotal = totalSize(entries);
  const double staleShare =
      manifestTotal > 0 ? static_cast<double>(run.stale.totalSize()) / static_cast<double>(manifestTotal) : 0;
  run.checked = kCheckShare + kCurrentShare * (1 - staleShare);
  run.downloaded = run.checked + kDownloadShare * staleShare;
  run.state.setProgress("Checking for updates...", run.checked);
}

// Before anything is written or fetched: a full disk is told now, with both
// figures, not as a file that failed half way.
bool roomStep(runContext& run) {
  if (!run.stale.downloads.empty()) run.temps.emplace(run.manifest.entries, run.stale.downloads);
  const auto heldInTemp = [&](const manifestEntry& entry) -> int64_t {
    const auto st = platform::fileStatus(run.install.fileOf(run.temps->of(entry.path)));
    return st ? static_cast<int64_t>(std::min<uint64_t>(st->size, kMaxFileSize)) : 0;
  };
  auto shortfall =
      spaceShortfall(run.install.root(), bytesToWrite(run.stale.downloads, run.stale.launcher, heldInTemp));
  if (!shortfall) return true;
  run.state.setFailed(std::move(*shortfall));
  return false;
}

// Saves what accepting the manifest keeps (the release floor, then the copy
// of the manifest, once what changed shape is out of the downloads' way),
// before the first new file is placed.
bool keepStep(runContext& run) {
  const auto saveFailed = [&](std::string_view file) {
    run.state.setFailed(saveFailedMessage(lastElement(file)));
    return false;
  };
  // The floor first: a release whose files are placed while the install
  // still remembers an older one could be replaced by that one again.
  if (run.manifest.accepted && !saveReleaseState(run.install, *run.manifest.accepted))
    return saveFailed(run.install.releaseStateFile());
  // What stands where a new file or folder goes is cleared while the copy of
  // the manifest that listed it is still there to say it is a game file.
  if (run.manifest.fresh) {
    if (auto cleared = clearShapeChanges(run.install, run.stale.downloads); !cleared)
      return saveFailed(cleared.error().text());
    saveManifest(run.install, run.manifest.entries);
  }
  return true;
}

// The out-of-date game files, moving the bar from the check's end to the
// downloads'; each file in place is recorded as verified.
bool downloadStep(runContext& run, fileFetcher& fetcher) {
  if (run.stale.downloads.empty()) return true;
  const int64_t total = totalSize(run.stale.downloads);
  std::atomic<int64_t> moved{0};
  rateMeter pace;
  const std::function<void(int64_t)> onBytes = [&](int64_t n) {
    const int64_t downloaded = moved.fetch_add(n) + n;
    const double f = static_cast<double>(downloaded) / static_cast<double>(std::max<int64_t>(total, 1));
    pace.record(downloaded);
    run.state.setProgress(downloadStatus(downloaded, total) + paceText(pace.rate(), total - downloaded),
                          run.checked + (run.downloaded - run.checked) * f);
  };
  std::mutex verifiedMu;
  const auto placed = [&](const manifestEntry& e) {
    run.cache.update(run.install, e.path, e.hash);
    std::lock_guard lock(verifiedMu);
    run.verified.insert(e.path);
  };
  auto got = fetcher.downloadFilesParallel(run.stale.downloads, *run.temps, onBytes, placed);
  if (got) return true;
  const std::string_view name = lastElement(got.error().error.text());
  run.state.setFailed(got.error().kind == downloadFailure::save ? saveFailedMessage(name)
                                                                 : downloadFailedMessage(name));
  return false;
}

// A newer launcher, fetched beside the running one for the next start.
bool launcherStep(runContext& run, fileFetcher& fetcher) {
  if (!run.stale.launcher) return true;
  run.state.setProgress("Downloading game files...", run.downloaded - kLauncherUpdateLead);
  if (fetcher.downloadLauncherUpdate(*run.stale.launcher)) return true;
  run.state.setFailed(kPatchLauncherDownloadMessage);
  return false;
}

// Hashes what neither the check nor a download settled, from the downloads'
// end to the bar's; the cache file is saved whatever the outcome.
bool verifyStep(runContext& run, const localHasher& hashLocal) {
  run.state.setProgress("Verifying game files...", run.downloaded);
  const bool allMatch = verificationPass(run.state, run.install, run.manifest.entries, run.cache, run.verified,
                                         run.stale.launcher.has_value(), run.downloaded, hashLocal);
  if (run.cache.Updated) run.cache.saveFileCache(run.install);
  if (allMatch) return true;
  run.state.setFailed(kPatchVerifyMessage);
  return false;
}

// The run's end when the manifest step gave no manifest to act on.
void manifestFailed(patcherState& state, const installFolder& install, const manifestError& why) {
  if (why.stateUnreadable) return state.setFailed(releaseStateMessage(install.releaseStateFile(), why.error.text()));
  state.setFailed(why.refused ? untrustedManifestMessage(why.error.text()) : connectFailedMessage(why.error));
}

}  // namespace

patchRun::patchRun(std::string updateURL, localHasher hashLocal) : hashLocal_(std::move(hashLocal)) {
  channel_.updateURL = std::move(updateURL);
}

void patchRun::setDownloadLimit(int64_t bytesPerSecond) { downloadLimit_ = std::max<int64_t>(bytesPerSecond, 0); }

std::thread patchRun::start(const std::shared_ptr<patcherState>& state, std::string installDir,
                            httpClientFactory makeClient) const {
  return state->start(installDir, [run = *this, installDir, makeClient = std::move(makeClient)](patcherState& s) {
    std::unique_ptr<platform::httpClient> client;
    run.runMaking(s, installDir, [&]() -> platform::httpClient& {
      client = makeClient();
      return *client;
    });
  });
}

void patchRun::run(patcherState& state, const std::string& installDir, platform::httpClient& client) const {
  runMaking(state, installDir, [&client]() -> platform::httpClient& { return client; });
}

void patchRun::runMaking(patcherState& state, const std::string& installDir,
                         const std::function<platform::httpClient&()>& makeClient) const {
  const installFolder install(installDir);
  state.setProgress("Checking for updates...", 0);
  // The cache file is read while the manifest is on its way, and then the
  // status of the files it records, until the manifest is in: most of them
  // are the files the manifest names. The manifest is not parsed while the
  // cache file is: both build a table of every file, and two tasks filling
  // tables at once mostly wait for each other's memory.
  std::promise<void> cacheRead;
  std::atomic<bool> manifestIn{false};
  auto cacheFile = std::async(std::launch::async, [&install, &cacheRead, &manifestIn] {
    std::unique_ptr<fileCache> cache;
    try {
      cache.reset(new fileCache(loadFileCache(install)));  // made in place: a cache cannot move
    } catch (...) {
      cacheRead.set_value();
      throw;
    }
    cacheRead.set_value();
    platform::treeStatus files(install.root());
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

  // The manifest: two transfers at once on a signed channel, the manifest
  // and its signature, each held to its share of a download limit.
  manifestChannel channel = channel_;
  if (downloadLimit_ > 0) channel.limits.source = platform::limitsUnderCap(channel.limits.source, downloadLimit_, 2);
  auto manifest = downloadManifest(client, channel, install, [read = cacheRead.get_future().share()] { read.wait(); });
  manifestIn = true;
  if (!manifest) return manifestFailed(state, install, manifest.error());
  // A refusal is told as such: a player whose update is tampered with is not
  // told the server is offline, nor an operator that a broken release works.
  if (manifest->savedCopy) {
    state.setProgress(manifest->refused ? refusedStatus(*manifest->refused) : "Using cached manifest (offline)",
                      kSavedCopyProgress);
  }
  if (manifest->entries.empty()) return state.setFailed(kPatchEmptyManifestMessage);

  const std::unique_ptr<fileCache> cache = cacheFile.get();
  fileFetcher fetcher(client, install, downloadSources(channel.updateURL, manifest->mirrors), progressLimits_,
                      downloadLimit_);
  // What the downloads moved is told however the run ends.
  const struct tellMoved {
    patcherState& state;
    const fileFetcher& fetcher;
    ~tellMoved() { state.setTransferred(fetcher.transferred()); }
  } tellMovedAtEnd{state, fetcher};
  runContext run{state, install, std::move(*manifest), *cache};

  checkStep(run, hashLocal_, !hashEveryFile_);
  if (!roomStep(run) || !keepStep(run) || !downloadStep(run, fetcher) || !launcherStep(run, fetcher) ||
      !verifyStep(run, hashLocal_))
    return;
  state.finish(run.stale.launcher.has_value(), run.manifest.refused);
}

}  // namespace qvn
