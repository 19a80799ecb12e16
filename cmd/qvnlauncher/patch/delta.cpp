/*
 * Builds a file's new version in a temporary file from blocks of the old one and ranges fetched
 * over HTTP. patchFromBlocks gets the index, plans against the old file, copies the local pieces,
 * hands the missing ranges to the shared rangePool as a rangeJob and finally hashes the whole
 * result. In the pool, the posting thread and the threads in help take ranges under one mutex and
 * transfer them without it. A server's failure passes the unfinished ranges to the next base; a
 * failed write ends the attempt.
 */
#include "patch/delta.h"

#include <algorithm>

#include "patch/blockindex.h"
#include "patch/download.h"

namespace qvn {

// Must come before the worker posts: a helper that finds no open range and a count of zero leaves
// help for good.
void rangePool::ownerStarted() {
  std::lock_guard lock(mu_);
  ++owners_;
}

void rangePool::ownerEnded() {
  {
    std::lock_guard lock(mu_);
    --owners_;
  }
  changed_.notify_all();
}

rangeJob* rangePool::open() {
  for (rangeJob* j : jobs_) {
    if (j->next < j->ranges.size()) return j;
  }
  return nullptr;
}

// Entered and left with the lock held. next and inFlight change before the unlock, so no two
// threads take one range and run cannot see zero while this one is under way.
void rangePool::fetchNext(std::unique_lock<std::mutex>& lock, rangeJob& job) {
  const byteRange r = job.ranges[job.next++];
  ++job.inFlight;
  lock.unlock();
  int64_t at = r.first;
  std::optional<Error> writeError;
  const auto got = job.client.getRange(
      job.url, platform::byteRange{r.first, r.last},
      [&](std::string_view chunk) -> Status {
        if (auto w = job.out.writeAt(static_cast<uint64_t>(at), chunk); !w) {
          writeError = w.error();
          return w;
        }
        at += static_cast<int64_t>(chunk.size());
        if (job.onBytes) job.onBytes(static_cast<int64_t>(chunk.size()));
        return {};
      },
      &job.cancel);
  lock.lock();
  --job.inFlight;
  if (!got) {
    // The range goes back whole even if part of it was written; bytes fetched again are counted
    // again.
    job.unfinished.push_back(r);
    if (writeError) job.writeFailed = true;
    // Only the first failure sets the error and gives up the ranges not started. With five ranges
    // and next at 3, a failure of range 1 leaves 1, 3 and 4 unfinished and sets next to 5; if
    // range 2 then fails, it adds only itself.
    if (!job.failed) {
      job.failed = writeError ? wrap("write file", *writeError)
                              : wrap("range " + rangeHeaderValue(r), got.error().error);
      // No range of a failed job is started any more.
      job.unfinished.insert(job.unfinished.end(), job.ranges.begin() + static_cast<ptrdiff_t>(job.next),
                            job.ranges.end());
      job.next = job.ranges.size();
    }
  }
  changed_.notify_all();
}

Status rangePool::run(rangeJob& job) {
  std::unique_lock lock(mu_);
  jobs_.push_back(&job);
  changed_.notify_all();
  while (job.next < job.ranges.size()) fetchNext(lock, job);
  // The helpers' ranges of this job end before the job goes.
  changed_.wait(lock, [&] { return job.inFlight == 0; });
  std::erase(jobs_, &job);
  if (job.failed) return fail(std::move(*job.failed));
  return {};
}

void rangePool::help() {
  std::unique_lock lock(mu_);
  for (;;) {
    // With no range open, a helper still waits while owners_ is above zero, as an owner may yet
    // post a job.
    changed_.wait(lock, [&] { return open() != nullptr || owners_ == 0; });
    rangeJob* job = open();
    if (job == nullptr) return;
    fetchNext(lock, *job);
  }
}

namespace {

// The index the entry announces from one server, checked against the entry.
Result<blockIndex> fetchIndex(const deltaSource& src, std::string_view base, const manifestEntry& entry,
                              deltaTally& tally) {
  std::string bytes;
  const uint64_t cap = maxBlockIndexBytes(entry.size);
  const auto got = src.client.get(
      downloadURL(base, blockIndexName(entry.path)),
      [&](std::string_view chunk) -> Status {
        // Checked before the append, so bytes never grows past cap.
        if (bytes.size() + chunk.size() > cap) return fail("block index longer than any index of the file");
        bytes.append(chunk);
        tally.fetched += static_cast<int64_t>(chunk.size());
        return {};
      },
      &src.cancel);
  if (!got) return fail(wrap("block index", got.error()));
  if (got->status != 200) return fail("block index: server returned " + std::to_string(got->status));
  return parseBlockIndex(bytes, entry);
}

void sourceFailed(const deltaSource& src, std::string_view base) {
  // Cancelling also ends a request in failure, which is not held against the server.
  if (src.failed && !src.cancel.cancelled()) src.failed(base);
}

// The index from the first server that serves one; server is then that
// one's place in src.bases.
Result<blockIndex> fetchIndexFailingOver(const deltaSource& src, const manifestEntry& entry, deltaTally& tally,
                                         size_t& server) {
  Result<blockIndex> index = fail("no server to ask");
  for (server = 0; server < src.bases.size() && !src.cancel.cancelled(); ++server) {
    index = fetchIndex(src, src.bases[server], entry, tally);
    if (index) return index;
    sourceFailed(src, src.bases[server]);
  }
  return index;
}

// The ranges from the server at src.bases[server]; those it fails from the
// next ones.
Status fetchRangesFailingOver(const deltaSource& src, const manifestEntry& entry, tempDownload& temp,
                              std::vector<byteRange> ranges, size_t server, std::atomic<int64_t>& fetched) {
  const std::function<void(int64_t)> counted = [&](int64_t n) {
    fetched += n;
    if (src.onFetched) src.onFetched(n);
  };
  Status got = fail("no server left to ask for the ranges");
  for (; server < src.bases.size() && !src.cancel.cancelled(); ++server) {
    // Each server gets a fresh job; ranges is moved into it and refilled below from unfinished, so
    // finished ranges are not asked for twice.
    rangeJob job{src.client, downloadURL(src.bases[server], entry.path), std::move(ranges), temp.file(), src.cancel,
                 counted};
    got = src.pool.run(job);
    if (got || job.writeFailed) return got;
    sourceFailed(src, src.bases[server]);
    ranges = std::move(job.unfinished);
  }
  return got;
}

}  // namespace

Status patchFromBlocks(const deltaSource& src, const manifestEntry& entry, const std::string& oldPath,
                       tempDownload& temp, deltaTally& tally) {
  size_t server = 0;
  auto index = fetchIndexFailingOver(src, entry, tally, server);
  if (!index) return fail(index.error());
  planOptions scan;
  scan.progress = [&](int64_t) { return !src.cancel.cancelled(); };
  auto plan = planDeltaFromFile(*index, oldPath, scan);
  if (!plan) return fail(wrap("scan the old file", plan.error()));

  // Created only after the index and the scan succeed, so a failure there leaves temp untouched.
  if (auto created = temp.create(); !created) return fail(wrap("create temp file", created.error()));
  {
    auto old = platform::openFile(oldPath, platform::OpenMode::read);
    if (!old) return fail(wrap("open the old file", old.error()));
    auto copied = writeLocalPieces(*plan, *old, [&](int64_t at, std::string_view bytes) -> Status {
      if (auto w = temp.file().writeAt(static_cast<uint64_t>(at), bytes); !w) return w;
      tally.local += static_cast<int64_t>(bytes.size());
      if (src.onLocal) src.onLocal(static_cast<int64_t>(bytes.size()));
      return {};
    });
    if (!copied) return fail(wrap("copy from the old file", copied.error()));
  }  // the old file is closed before the new one takes its name

  // Atomic because helpers add to it from several threads at once; tally takes the sum after they
  // finish, even on failure.
  std::atomic<int64_t> fetched{0};
  const auto ranges = fetchRangesFailingOver(src, entry, temp, plan->fetch, server, fetched);
  tally.fetched += fetched.load();
  if (!ranges) return ranges;
  // The index vouches for nothing: only the whole file's hash does.
  return temp.verify(entry.hash);
}

}  // namespace qvn
