// The download step of the patch run: out-of-date game files fetched by up to
// 8 workers from one queue.
#include <algorithm>
#include <atomic>
#include <exception>

#include "base/path.h"
#include "patch/download.h"
#include "patch/patcher.h"

namespace qvn {

namespace {

constexpr size_t kMaxWorkers = 8;
constexpr int64_t kMegabyte = 1024 * 1024;

// "Downloading game files... 42% (3 / 7 MB)"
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

downloadResult patcherState::downloadFilesParallel(platform::httpClient& client, const std::string& installDir,
                                           std::span<const manifestEntry> entries, fileCache& cache,
                                           verifiedSet& verified, double start, double end, const tempNames& temps) {
  batch b;
  b.entries = entries;
  int64_t total = 0;
  for (const manifestEntry& e : entries) total += e.size;

  const std::function<void(int64_t)> onBytes = [&](int64_t n) {
    const int64_t downloaded = b.downloaded.fetch_add(n) + n;
    const double f = static_cast<double>(downloaded) / static_cast<double>(std::max<int64_t>(total, 1));
    setProgress(downloadStatus(downloaded, total), start + (end - start) * f);
  };
  auto worker = [&] {
    try {
      while (const manifestEntry* e = b.take()) {
        if (b.cancel.cancelled()) return;
        auto downloaded =
            downloadFileCtxProgress(b.cancel, client, installDir, onBytes, *e, temps.of(e->path), b.folders);
        if (!downloaded) {
          b.recordFailure(*e, downloaded.error().kind);
          return;
        }
        cache.update(installDir, e->path, e->hash);
        std::lock_guard lock(b.verifiedMu);
        verified.insert(e->path);
      }
    } catch (...) {
      b.recordFault();
    }
  };
  {
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < std::min(entries.size(), kMaxWorkers); ++i) workers.emplace_back(worker);
  }  // joined here
  if (b.fault) std::rethrow_exception(b.fault);
  if (const manifestEntry* failed = b.firstFailure.load()) {
    b.folders.removeEmpty();
    return std::unexpected(downloadError{b.failureKind, Error(failed->path)});
  }
  return {};
}

namespace {

std::unexpected<downloadError> failedTransfer(Error e) {
  return std::unexpected(downloadError{downloadFailure::transfer, std::move(e)});
}
std::unexpected<downloadError> failedSave(Error e) {
  return std::unexpected(downloadError{downloadFailure::save, std::move(e)});
}

}  // namespace

downloadResult patcherState::downloadFileCtxProgress(const platform::httpCancel& cancel, platform::httpClient& client,
                                                     const std::string& installDir,
                                                     const std::function<void(int64_t)>& onBytes,
                                                     const manifestEntry& entry, const std::string& tempPath,
                                                     createdFolders& folders) {
  const std::string& path = entry.path;
  const std::string local = localPath(installDir, path);
  if (auto made = folders.make(path::directoryOf(local)); !made) {
    return failedSave(wrap("create directory", std::move(made.error())));
  }
  tempDownload temp(localPath(installDir, tempPath));
  // Each server in turn while one fails; the bytes a cut-off transfer left
  // are asked of the next one as a range.
  downloadResult fetched;
  for (std::string_view base : sourcesFor(path)) {
    auto have = temp.openToResume(entry.size);
    if (!have) return failedSave(wrap("create temp file", std::move(have.error())));
    fetched = fetchBody(cancel, client, base, onBytes, entry, temp, *have);
    // A kept start that does not lead to the manifest's hash (the file
    // changed on the server since, or the server sent the wrong range) costs
    // one more download of the whole file, never a bad file.
    if (!fetched && fetched.error().kind == downloadFailure::mismatch && *have > 0) {
      if (auto created = temp.create(); !created) return failedSave(wrap("create temp file", std::move(created.error())));
      fetched = fetchBody(cancel, client, base, onBytes, entry, temp, 0);
    }
    if (fetched || fetched.error().kind == downloadFailure::save || cancel.cancelled()) break;
    if (sources_) sources_->failed(base);
    // Bytes that hashed wrong are no start for the next server.
    if (fetched.error().kind == downloadFailure::mismatch) {
      if (auto created = temp.create(); !created) return failedSave(wrap("create temp file", std::move(created.error())));
    }
  }
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  if (auto placed = temp.putInPlace(local); !placed) return failedSave(std::move(placed.error()));
  return {};
}

std::vector<std::string_view> patcherState::sourcesFor(std::string_view manifestPath) const {
  if (sources_) return sources_->forPath(manifestPath);
  return {updateURL_};
}

downloadResult patcherState::fetchBody(const platform::httpCancel& cancel, platform::httpClient& client,
                                       std::string_view base, const std::function<void(int64_t)>& onBytes,
                                       const manifestEntry& entry, tempDownload& temp, int64_t have) {
  auto got = fetchInto(client, downloadURL(base, entry.path), temp, have, entry.size, onBytes, &cancel);
  if (got.writeError) return failedSave(wrap("write file", std::move(*got.writeError)));
  if (!got.response) {
    // Cut off by the network: what arrived is kept for the next attempt to
    // finish. Not so when this batch gave up on it, or the server sent more
    // than the file holds.
    if (!cancel.cancelled() && !got.tooLong) temp.keep();
    return failedTransfer(wrap("download", std::move(got.response.error())));
  }
  const int status = got.response->status;
  if (status != 200 && !(status == 206 && have > 0)) {
    return failedTransfer(Error("server returned " + std::to_string(status) + " for " + entry.path));
  }
  if (auto verified = temp.verify(entry.hash); !verified) {
    return std::unexpected(downloadError{downloadFailure::mismatch, std::move(verified.error())});
  }
  return {};
}

}  // namespace qvn
