#include "patch/download.h"

#include "base/path.h"
#include "patch/filehash.h"
#include "patch/delta.h"
#include "patch/downloads.h"
#include "patch/manifestpath.h"
#include "patch/patcher.h"
#include "platform/httperrors.h"

namespace qvn {

namespace {

// How much of a download is written before it is sent on to the disk.
constexpr int64_t kWriteBackStep = int64_t{1} << 20;

bool keptInURLPath(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=/").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string escapeURLPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (keptInURLPath(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string downloadURL(std::string_view updateURL, std::string_view manifestPath) {
  return std::string(updateURL) + "/downloads/client/" + escapeURLPath(manifestPath);
}

Status progressWriter::Write(std::string_view bytes) {
  auto written = w.write(bytes);
  if (written && !bytes.empty() && onBytes) onBytes(static_cast<int64_t>(bytes.size()));
  return written;
}

fetchedBody fetchInto(platform::httpClient& client, const std::string& url, tempDownload& temp, int64_t have,
                      int64_t size, const std::function<void(int64_t)>& onBytes, const platform::httpCancel* cancel) {
  fetchedBody got{platform::httpResponse{}, std::nullopt, false};
  int64_t room = size - have;
  // The bytes not yet sent on their way to the disk, from offset unsent: the
  // flush before the file's rename then waits for little more than its tail.
  int64_t unsent = have, written = have;
  const platform::httpStatusSink onStatus = [&](int status) -> Status {
    if (status == 206) return {};
    // Not the rest of the file: what it sends replaces the kept start.
    room = size;
    unsent = written = 0;
    auto restarted = temp.create();
    if (!restarted) got.writeError = restarted.error();
    return restarted;
  };
  const platform::httpBodySink sink = [&](std::string_view chunk) -> Status {
    // An endless or oversized body must not fill the disk.
    if (static_cast<uint64_t>(chunk.size()) > static_cast<uint64_t>(room)) {
      got.tooLong = true;
      return fail("body longer than the " + std::to_string(size) + " bytes announced");
    }
    room -= static_cast<int64_t>(chunk.size());
    auto wrote = progressWriter{temp.file(), onBytes}.Write(chunk);
    if (!wrote) {
      got.writeError = wrote.error();
      return wrote;
    }
    written += static_cast<int64_t>(chunk.size());
    if (written - unsent >= kWriteBackStep) {
      temp.file().startWriteBack(static_cast<uint64_t>(unsent), static_cast<uint64_t>(written - unsent));
      unsent = written;
    }
    return wrote;
  };
  got.response = have > 0 ? client.getFrom(url, have, onStatus, sink, cancel) : client.get(url, sink, cancel);
  return got;
}

tempDownload::~tempDownload() {
  file_.close();
  if (!created_ || placed_) return;
  if (kept_) {
    const auto status = platform::fileStatus(path_);
    if (status && status->size > 0) return;  // nothing to resume from an empty one
  }
  (void)platform::removeFile(path_);
}

Result<int64_t> tempDownload::openToResume(int64_t size) {
  const auto status = platform::fileStatus(path_);
  const auto have = status ? static_cast<int64_t>(status->size) : 0;
  if (have <= 0 || have >= size) {
    if (auto created = create(); !created) return fail(std::move(created.error()));
    return 0;
  }
  auto file = platform::openFile(path_, platform::OpenMode::append, 0644);
  if (!file) return fail(std::move(file.error()));
  file_ = std::move(*file);
  created_ = true;
  return have;
}

Status tempDownload::create() {
  file_.close();
  auto file = platform::openFile(path_, platform::OpenMode::createTruncate, 0644);
  if (!file) return fail(std::move(file.error()));
  file_ = std::move(*file);
  created_ = true;
  return {};
}

Status tempDownload::verify(std::string_view expectedHash) {
  const std::string got = hashFile(path_);
  if (!hashMatches(got, expectedHash)) {
    return fail("content hashes to \"" + got + "\", the manifest says \"" + std::string(expectedHash) + "\"");
  }
  return {};
}

Status tempDownload::putInPlace(const std::string& dest) {
  // The data reaches the disk before the name does: a power loss after the
  // rename must not leave an empty file under a name the cache vouches for.
  if (auto flushed = file_.flush(); !flushed) return fail(wrap("flush", flushed.error()));
  file_.close();  // Windows renames no open file
  // The rename replaces the old file in one step: when it fails, the old file
  // is still there.
  if (auto renamed = platform::renameFile(path_, dest); !renamed) return fail(wrap("rename", renamed.error()));
  placed_ = true;
  return {};
}

placer::placer(size_t tasks, doneFn done) : done_(std::move(done)) {
  for (size_t i = 0; i < tasks; ++i) tasks_.emplace_back([this] { run(); });
}

placer::~placer() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : tasks_) t.join();
}

void placer::place(std::unique_ptr<tempDownload> temp, std::string dest, const manifestEntry& entry) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(item{std::move(temp), std::move(dest), &entry});
  }
  wake_.notify_one();
}

void placer::run() {
  for (;;) {
    item i;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closing, and nothing left
      i = std::move(queue_.front());
      queue_.pop_front();
    }
    Status placed = i.temp->putInPlace(i.dest);
    i.temp.reset();  // a temporary file not put in place goes now
    done_(*i.entry, std::move(placed));
  }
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
                                                     createdFolders& folders, rangePool* ranges, placer* later) {
  const std::string& path = entry.path;
  const std::string local = localPath(installDir, path);
  if (auto made = folders.make(path::directoryOf(local)); !made) {
    return failedSave(wrap("create directory", std::move(made.error())));
  }
  auto owned = std::make_unique<tempDownload>(localPath(installDir, tempPath));
  tempDownload& temp = *owned;
  // In place now, or by the batch's placer while this worker goes on.
  const auto putInPlace = [&]() -> downloadResult {
    if (later != nullptr) {
      later->place(std::move(owned), local, entry);
      return {};
    }
    if (auto placed = temp.putInPlace(local); !placed) return failedSave(std::move(placed.error()));
    placed_ += entry.size;
    return {};
  };
  const std::function<void(int64_t)> fetchedBytes = [&](int64_t n) {
    fetched_ += n;
    if (onBytes) onBytes(n);
  };
  if (ranges != nullptr && patchedFromBlocks(cancel, client, onBytes, entry, local, temp, *ranges)) return putInPlace();
  if (cancel.cancelled()) return failedTransfer(Error(std::string(platform::kHttpCancelled)));
  // What a patch from blocks left in the temporary file is no start to
  // resume a whole download from.
  if (temp.file().isOpen()) {
    if (auto created = temp.create(); !created) return failedSave(wrap("create temp file", std::move(created.error())));
  }
  // Each server in turn while one fails; the bytes a cut-off transfer left
  // are asked of the next one as a range.
  downloadResult fetched;
  for (std::string_view base : sourcesFor(path)) {
    auto have = temp.openToResume(entry.size);
    if (!have) return failedSave(wrap("create temp file", std::move(have.error())));
    fetched = fetchBody(cancel, client, base, fetchedBytes, entry, temp, *have);
    // A kept start that does not lead to the manifest's hash (the file
    // changed on the server since, or the server sent the wrong range) costs
    // one more download of the whole file, never a bad file.
    if (!fetched && fetched.error().kind == downloadFailure::mismatch && *have > 0) {
      if (auto created = temp.create(); !created) return failedSave(wrap("create temp file", std::move(created.error())));
      fetched = fetchBody(cancel, client, base, fetchedBytes, entry, temp, 0);
    }
    if (fetched || fetched.error().kind == downloadFailure::save || cancel.cancelled()) break;
    if (sources_) sources_->failed(base);
    // Bytes that hashed wrong are no start for the next server.
    if (fetched.error().kind == downloadFailure::mismatch) {
      if (auto created = temp.create(); !created) return failedSave(wrap("create temp file", std::move(created.error())));
    }
  }
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  return putInPlace();
}

bool patcherState::patchedFromBlocks(const platform::httpCancel& cancel, platform::httpClient& client,
                                     const std::function<void(int64_t)>& onBytes, const manifestEntry& entry,
                                     const std::string& local, tempDownload& temp, rangePool& ranges) {
  if (entry.blocks.empty()) return false;
  const auto old = platform::fileStatus(local);
  if (!old || old->isDirectory || old->size == 0) return false;
  std::atomic<int64_t> shown{0};  // bytes the progress bar counted for this attempt
  const std::function<void(int64_t)> show = [&](int64_t n) {
    shown += n;
    if (onBytes) onBytes(n);
  };
  // The index and the ranges fail over as the whole file would, and a
  // server that fails them is passed over by every later file too.
  const deltaSource src{client, sourcesFor(entry.path),
                        [this](std::string_view base) {
                          if (sources_) sources_->failed(base);
                        },
                        cancel, show, show, ranges};
  deltaTally tally;
  const auto patched = patchFromBlocks(src, entry, local, temp, tally);
  fetched_ += tally.fetched;
  if (patched) {
    local_ += tally.local;
    return true;
  }
  // The whole file comes next and counts its bytes afresh.
  if (onBytes && shown.load() != 0) onBytes(-shown.load());
  return false;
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

}  // namespace qvn
