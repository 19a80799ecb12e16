// The download step of the patch run: out-of-date game files fetched by up to
// 8 workers from one queue.
#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <unordered_set>

#include "base/path.h"
#include "patch/delta.h"
#include "patch/download.h"
#include "patch/downloads.h"
#include "patch/manifestpath.h"
#include "patch/patcher.h"
#include "patch/ratemeter.h"
#include "platform/files.h"
#include "platform/httpwatch.h"

namespace qvn {

tempNames::tempNames(std::span<const manifestEntry> listed, std::span<const manifestEntry> downloads) {
  std::unordered_set<std::string> taken;
  for (const manifestEntry& e : listed) taken.insert(fileIdentity(e.path));
  for (const manifestEntry& e : downloads) {
    std::string temp = e.path + ".tmp";
    while (!taken.insert(fileIdentity(temp)).second) temp += ".tmp";
    names_.emplace(e.path, std::move(temp));
  }
}

Status createdFolders::make(const std::string& dir) {
  std::vector<std::string> missing;
  for (std::string d = dir; !platform::fileStatus(d); d = path::directoryOf(d)) {
    missing.push_back(d);
    if (path::directoryOf(d) == d) break;
  }
  {
    std::lock_guard lock(mu_);
    made_.insert(made_.end(), missing.begin(), missing.end());
  }
  return platform::makeDirectories(dir);
}

void createdFolders::removeEmpty() {
  // Longer paths first: a folder's children go before it.
  std::sort(made_.begin(), made_.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& dir : made_) (void)platform::removeEmptyDirectory(dir);
  made_.clear();
}

namespace {

constexpr size_t kMaxWorkers = 8;
constexpr int64_t kMegabyte = 1024 * 1024;

// "Downloading game files... 42% (3 / 7 MB)", which the pace follows once it is known.
std::string downloadStatus(int64_t downloaded, int64_t total) {
  // Wide enough for 100 times any total of a manifest.
  const auto percent = static_cast<int64_t>(__int128{100} * downloaded / std::max<int64_t>(total, 1));
  return "Downloading game files... " + std::to_string(percent) + "% (" + std::to_string(downloaded / kMegabyte) +
         " / " + std::to_string(std::max(total, kMegabyte) / kMegabyte) + " MB)";
}

// What the workers of one batch share.
struct batch {
  std::span<const manifestEntry> entries;
  std::atomic<size_t> next{0};  // the queue: entries are taken in list order
  platform::httpCancel cancel;
  std::atomic<int64_t> downloaded{0};
  std::atomic<const manifestEntry*> firstFailure{nullptr};
  downloadFailure failureKind = downloadFailure::transfer;  // written by the one worker that set firstFailure
  createdFolders folders;
  rangePool ranges;
  std::mutex verifiedMu;
  std::mutex faultMu;
  std::exception_ptr fault;  // an exception that escaped a worker

  const manifestEntry* take() {
    const size_t i = next.fetch_add(1);
    return i < entries.size() ? &entries[i] : nullptr;
  }
  void recordFailure(const manifestEntry& e, downloadFailure kind) {
    const manifestEntry* none = nullptr;
    if (firstFailure.compare_exchange_strong(none, &e)) failureKind = kind;
    cancel.cancel();
  }
  // A fault ends the batch and is raised again on the run's own task, where
  // the run's failure guard reports it.
  void recordFault() {
    {
      std::lock_guard lock(faultMu);
      if (!fault) fault = std::current_exception();
    }
    cancel.cancel();
  }
};

}  // namespace

downloadResult patcherState::downloadFilesParallel(platform::httpClient& server, const std::string& installDir,
                                           std::span<const manifestEntry> entries, fileCache& cache,
                                           verifiedSet& verified, double start, double end, const tempNames& temps) {
  // A source that trickles is cut off and the file asked of the next one;
  // the client's stall limit only catches one that falls silent for long.
  platform::progressWatch watch(underCap(progressLimits_, static_cast<int>(kMaxWorkers)));
  platform::watchedHttpClient client(server, watch);
  batch b;
  b.entries = entries;
  int64_t total = 0;
  for (const manifestEntry& e : entries) total += e.size;

  rateMeter pace;
  const std::function<void(int64_t)> onBytes = [&](int64_t n) {
    const int64_t downloaded = b.downloaded.fetch_add(n) + n;
    const double f = static_cast<double>(downloaded) / static_cast<double>(std::max<int64_t>(total, 1));
    pace.record(downloaded);
    setProgress(downloadStatus(downloaded, total) + paceText(pace.rate(), total - downloaded),
                start + (end - start) * f);
  };
  // A file patched from its blocks spreads its ranges over every worker.
  const bool deltas = std::any_of(entries.begin(), entries.end(), [](const manifestEntry& e) { return !e.blocks.empty(); });
  const size_t count = deltas ? kMaxWorkers : std::min(entries.size(), kMaxWorkers);
  // A file in place is recorded as verified; one that could not be put
  // there fails the batch as a file this computer could not keep.
  std::optional<placer> placing(std::in_place, count, [&](const manifestEntry& e, Status placed) {
    try {
      if (!placed) {
        b.recordFailure(e, downloadFailure::save);
        return;
      }
      placed_ += e.size;
      cache.update(installDir, e.path, e.hash);
      std::lock_guard lock(b.verifiedMu);
      verified.insert(e.path);
    } catch (...) {
      b.recordFault();
    }
  });
  // One file of the queue, while the worker holds it: helpers wait for the
  // ranges it may post.
  const auto downloadOne = [&](const manifestEntry& e) -> bool {
    struct holding {
      rangePool& ranges;
      ~holding() { ranges.ownerEnded(); }
    } held{b.ranges};
    if (b.cancel.cancelled()) return false;
    auto downloaded = downloadFileCtxProgress(b.cancel, client, installDir, onBytes, e, temps.of(e.path), b.folders,
                                              &b.ranges, &*placing);
    if (!downloaded) {
      b.recordFailure(e, downloaded.error().kind);
      return false;
    }
    return true;
  };
  auto worker = [&] {
    try {
      for (;;) {
        b.ranges.ownerStarted();
        const manifestEntry* e = b.take();
        if (e == nullptr) {
          b.ranges.ownerEnded();
          break;
        }
        if (!downloadOne(*e)) break;
      }
      // No file left to take: the ranges of the files still being patched.
      b.ranges.help();
    } catch (...) {
      b.recordFault();
    }
  };
  {
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < count; ++i) workers.emplace_back(worker);
  }  // joined here
  placing.reset();  // every file handed over is in place, or failed
  if (b.fault) std::rethrow_exception(b.fault);
  if (const manifestEntry* failed = b.firstFailure.load()) {
    b.folders.removeEmpty();
    return std::unexpected(downloadError{b.failureKind, Error(failed->path)});
  }
  return {};
}

}  // namespace qvn
