// Patching a file from its block index: the blocks the old local file holds
// are copied into the temporary file, the rest is fetched as byte ranges,
// which every worker of the batch that has no file of its own helps to fetch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "patch/blockmatch.h"
#include "patch/manifest.h"
#include "platform/files.h"
#include "platform/http.h"

namespace qvn {

class tempDownload;

// The ranges of one file, fetched into its temporary file at their offsets.
struct rangeJob {
  platform::httpClient& client;
  std::string url;
  std::vector<byteRange> ranges;  // one request each
  platform::File& out;            // the temporary file, written at the ranges' offsets
  const platform::httpCancel& cancel;
  std::function<void(int64_t)> onBytes;  // each piece written; may be empty

  // Under the pool's lock.
  size_t next = 0;
  int inFlight = 0;
  std::optional<Error> failed;  // the first range that failed ends the job
  // The ranges a failed job did not bring (failed, or never started): the
  // next server is asked for them.
  std::vector<byteRange> unfinished;
  bool writeFailed = false;  // this computer's fault, not the server's
};

// The ranges of the files being patched, shared by the workers of a batch.
class rangePool {
 public:
  // A worker holds a file that may post a job: helpers wait for it.
  void ownerStarted();
  void ownerEnded();
  // Posts the job and fetches its ranges alongside the helpers until every
  // one has ended; the first failure, if any.
  [[nodiscard]] Status run(rangeJob& job);
  // Fetches ranges of posted jobs until none is left and no worker holds a
  // file any more.
  void help();

 private:
  // The next range of a job that has one, taken under the lock.
  rangeJob* open();
  void fetchNext(std::unique_lock<std::mutex>& lock, rangeJob& job);

  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<rangeJob*> jobs_;
  int owners_ = 0;
};

// What a patch from blocks took: bytes fetched (the index included) and bytes
// copied from the old file.
struct deltaTally {
  int64_t fetched = 0;
  int64_t local = 0;
};

struct deltaSource {
  platform::httpClient& client;
  // The servers' base URLs, asked in turn as for a whole file: the index
  // from the first that serves it, the ranges from that one and, for those
  // it fails, from the next.
  std::vector<std::string_view> bases;
  // A server that failed; may be empty.
  std::function<void(std::string_view base)> failed;
  const platform::httpCancel& cancel;
  std::function<void(int64_t)> onFetched;  // bytes as they arrive; may be empty
  std::function<void(int64_t)> onLocal;    // bytes copied from the old file; may be empty
  rangePool& pool;
};

// Builds entry's new file in temp from the old file at oldPath and the
// ranges its index says are missing, and checks it against the manifest's
// hash. Fails on any way out (no index, an index that does not fit the
// entry, a range not served as asked, a hash that does not match); the
// caller then fetches the whole file. tally counts what was moved, failed or
// not.
[[nodiscard]] Status patchFromBlocks(const deltaSource& src, const manifestEntry& entry, const std::string& oldPath,
                                     tempDownload& temp, deltaTally& tally);

}  // namespace qvn
