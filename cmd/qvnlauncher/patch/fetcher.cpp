#include "patch/fetcher.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/path.h"
#include "patch/delta.h"
#include "platform/files.h"
#include "platform/httperrors.h"
#include "platform/ratelimit.h"

namespace qvn {

namespace {

constexpr size_t kMaxWorkers = 8;

std::unexpected<downloadError> failedTransfer(Error e) {
  return std::unexpected(downloadError{downloadFailure::transfer, std::move(e)});
}
std::unexpected<downloadError> failedSave(Error e) {
  return std::unexpected(downloadError{downloadFailure::save, std::move(e)});
}

// The queue of one batch and how it ended, shared by its workers.
struct workQueue {
  std::span<const manifestEntry> entries;
  std::atomic<size_t> next{0};  // entries are taken in list order
  platform::httpCancel cancel;
  std::atomic<const manifestEntry*> firstFailure{nullptr};
  downloadFailure failureKind = downloadFailure::transfer;  // written by the one worker that set firstFailure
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

fileFetcher::fileFetcher(platform::httpClient& client, installFolder install, downloadSources sources,
                         platform::progressLimits limits, int64_t downloadLimit)
    : client_(client),
      install_(std::move(install)),
      sources_(std::move(sources)),
      limits_(std::move(limits)),
      downloadLimit_(std::max<int64_t>(downloadLimit, 0)) {}

platform::progressLimits fileFetcher::underCap(int transfers) const {
  return downloadLimit_ > 0 ? platform::limitsUnderCap(limits_, downloadLimit_, transfers) : limits_;
}

downloadResult fileFetcher::downloadFilesParallel(std::span<const manifestEntry> entries, const tempNames& temps,
                                                  const std::function<void(int64_t)>& onBytes,
                                                  const placedFn& placed) {
  // A source that trickles is cut off and the file asked of the next one;
  // the client's stall limit only catches one that falls silent for long.
  platform::progressWatch watch(underCap(static_cast<int>(kMaxWorkers)));
  platform::watchedHttpClient client(client_, watch);
  workQueue q;
  q.entries = entries;
  createdFolders folders;
  rangePool ranges;
  // A file patched from its blocks spreads its ranges over every worker.
  const bool deltas = std::any_of(entries.begin(), entries.end(), [](const manifestEntry& e) { return !e.blocks.empty(); });
  const size_t count = deltas ? kMaxWorkers : std::min(entries.size(), kMaxWorkers);
  // A file that could not be put in place fails the batch as a file this
  // computer could not keep.
  std::optional<placer> placing(std::in_place, count, [&](const manifestEntry& e, Status done) {
    try {
      if (!done) {
        q.recordFailure(e, downloadFailure::save);
        return;
      }
      placed_ += e.size;
      if (placed) placed(e);
    } catch (...) {
      q.recordFault();
    }
  });
  fileBatch batch{client, temps, onBytes, q.cancel, folders, ranges, *placing};
  // One file of the queue, while the worker holds it: helpers wait for the
  // ranges it may post.
  const auto downloadOne = [&](const manifestEntry& e) -> bool {
    struct holding {
      rangePool& ranges;
      ~holding() { ranges.ownerEnded(); }
    } held{ranges};
    if (q.cancel.cancelled()) return false;
    auto downloaded = downloadFileCtxProgress(e, batch);
    if (!downloaded) {
      q.recordFailure(e, downloaded.error().kind);
      return false;
    }
    return true;
  };
  auto worker = [&] {
    try {
      for (;;) {
        ranges.ownerStarted();
        const manifestEntry* e = q.take();
        if (e == nullptr) {
          ranges.ownerEnded();
          break;
        }
        if (!downloadOne(*e)) break;
      }
      // No file left to take: the ranges of the files still being patched.
      ranges.help();
    } catch (...) {
      q.recordFault();
    }
  };
  {
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < count; ++i) workers.emplace_back(worker);
  }  // joined here
  placing.reset();  // every file handed over is in place, or failed
  if (q.fault) std::rethrow_exception(q.fault);
  if (const manifestEntry* failed = q.firstFailure.load()) {
    folders.removeEmpty();
    return std::unexpected(downloadError{q.failureKind, Error(failed->path)});
  }
  return {};
}

downloadResult fileFetcher::downloadFileCtxProgress(const manifestEntry& entry, fileBatch& batch) {
  const std::string& path = entry.path;
  const std::string local = install_.fileOf(path);
  if (auto made = batch.folders.make(path::directoryOf(local)); !made) {
    return failedSave(wrap("create directory", std::move(made.error())));
  }
  auto owned = std::make_unique<tempDownload>(install_.fileOf(batch.temps.of(path)));
  tempDownload& temp = *owned;
  // The batch's placer puts it in place while this worker goes on.
  const auto putInPlace = [&]() -> downloadResult {
    batch.later.place(std::move(owned), local, entry);
    return {};
  };
  const std::function<void(int64_t)> fetchedBytes = [&](int64_t n) {
    fetched_ += n;
    if (batch.onBytes) batch.onBytes(n);
  };
  if (patchedFromBlocks(batch, entry, local, temp)) return putInPlace();
  if (batch.cancel.cancelled()) return failedTransfer(Error(std::string(platform::kHttpCancelled)));
  // What a patch from blocks left in the temporary file is no start to
  // resume a whole download from.
  if (temp.file().isOpen()) {
    if (auto created = temp.create(); !created) return failedSave(wrap("create temp file", std::move(created.error())));
  }
  // Each server in turn while one fails; the bytes a cut-off transfer left
  // are asked of the next one as a range.
  downloadResult fetched;
  for (std::string_view base : sources_.forPath(path)) {
    auto have = temp.openToResume(entry.size);
    if (!have) return failedSave(wrap("create temp file", std::move(have.error())));
    fetched = fetchBody(batch, base, fetchedBytes, entry, temp, *have);
    // A kept start that does not lead to the manifest's hash (the file
    // changed on the server since, or the server sent the wrong range) costs
    // one more download of the whole file, never a bad file.
    if (!fetched && fetched.error().kind == downloadFailure::mismatch && *have > 0) {
      if (auto created = temp.create(); !created) return failedSave(wrap("create temp file", std::move(created.error())));
      fetched = fetchBody(batch, base, fetchedBytes, entry, temp, 0);
    }
    if (fetched || fetched.error().kind == downloadFailure::save || batch.cancel.cancelled()) break;
    sources_.failed(base);
    // Bytes that hashed wrong are no start for the next server.
    if (fetched.error().kind == downloadFailure::mismatch) {
      if (auto created = temp.create(); !created) return failedSave(wrap("create temp file", std::move(created.error())));
    }
  }
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  return putInPlace();
}

bool fileFetcher::patchedFromBlocks(fileBatch& batch, const manifestEntry& entry, const std::string& local,
                                    tempDownload& temp) {
  if (entry.blocks.empty()) return false;
  const auto old = platform::fileStatus(local);
  if (!old || old->isDirectory || old->size == 0) return false;
  std::atomic<int64_t> shown{0};  // bytes the progress bar counted for this attempt
  const std::function<void(int64_t)> show = [&](int64_t n) {
    shown += n;
    if (batch.onBytes) batch.onBytes(n);
  };
  // The index and the ranges fail over as the whole file would, and a
  // server that fails them is passed over by every later file too.
  const deltaSource src{batch.client, sources_.forPath(entry.path),
                        [this](std::string_view base) { sources_.failed(base); },
                        batch.cancel, show, show, batch.ranges};
  deltaTally tally;
  const auto patched = patchFromBlocks(src, entry, local, temp, tally);
  fetched_ += tally.fetched;
  if (patched) {
    local_ += tally.local;
    return true;
  }
  // The whole file comes next and counts its bytes afresh.
  if (batch.onBytes && shown.load() != 0) batch.onBytes(-shown.load());
  return false;
}

downloadResult fileFetcher::fetchBody(fileBatch& batch, std::string_view base,
                                      const std::function<void(int64_t)>& onBytes, const manifestEntry& entry,
                                      tempDownload& temp, int64_t have) {
  auto got = fetchInto(batch.client, downloadURL(base, entry.path), temp, have, entry.size, onBytes, &batch.cancel);
  if (got.writeError) return failedSave(wrap("write file", std::move(*got.writeError)));
  if (!got.response) {
    // Cut off by the network: what arrived is kept for the next attempt to
    // finish. Not so when this batch gave up on it, or the server sent more
    // than the file holds.
    if (!batch.cancel.cancelled() && !got.tooLong) temp.keep();
    return failedTransfer(wrap("download", std::move(got.response.error())));
  }
  const int status = got.response->status;
  if (status != 200 && !(status == 206 && have > 0)) {
    // What arrived is the server's error page: no start for the next server
    // to resume from.
    if (auto created = temp.create(); !created) return failedSave(wrap("create temp file", std::move(created.error())));
    return failedTransfer(Error("server returned " + std::to_string(status) + " for " + entry.path));
  }
  if (auto verified = temp.verify(entry.hash); !verified) {
    return std::unexpected(downloadError{downloadFailure::mismatch, std::move(verified.error())});
  }
  return {};
}

Status fileFetcher::downloadLauncherUpdate(const manifestEntry& launcher) {
  // As the game files: a source that trickles hands the file to the next.
  platform::progressWatch watch(underCap(1));
  platform::watchedHttpClient client(client_, watch);
  tempDownload temp(install_.launcherUpdateTemp());
  // From the mirrors of a signed release in turn, as the game files, and the
  // update URL last.
  Status fetched;
  for (std::string_view base : sources_.forPath(launcher.path)) {
    if (auto created = temp.create(); !created) return fail(wrap("create temp file", std::move(created.error())));
    auto got = fetchInto(client, downloadURL(base, launcher.path), temp, 0, launcher.size, {}, nullptr);
    if (got.writeError) return fail(wrap("write", std::move(*got.writeError)));
    if (!got.response) {
      fetched = fail(wrap("download", std::move(got.response.error())));
    } else if (got.response->status != 200) {
      fetched = fail("server returned " + std::to_string(got.response->status));
    } else {
      // Only code that hashed to the manifest's launcher entry takes the
      // name the next start swaps in.
      fetched = temp.verify(launcher.hash);
    }
    if (fetched) break;
    sources_.failed(base);
  }
  if (!fetched) return fetched;
  return temp.putInPlace(install_.launcherUpdate());
}

}  // namespace qvn
