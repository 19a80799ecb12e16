// The file fetcher of a patch run: where each file comes from (the mirrors of
// a signed release, then the update URL), the failover between them, the
// bytes moved, and the batch that fetches game files on several workers. The
// game files, their deltas and the launcher's own update all come through it,
// so that a source that failed one of them is passed over by the others.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "patch/download.h"
#include "patch/downloads.h"
#include "patch/installfolder.h"
#include "patch/manifestentry.h"
#include "patch/mirrors.h"
#include "patch/patcherstate.h"
#include "platform/http.h"
#include "platform/httpwatch.h"

namespace qvn {

class rangePool;

// What every file of one batch shares, set up by downloadFilesParallel.
struct fileBatch {
  platform::httpClient& client;  // watched: a source that trickles is left for the next
  const tempNames& temps;
  const std::function<void(int64_t)>& onBytes;  // may be empty
  const platform::httpCancel& cancel;
  createdFolders& folders;
  rangePool& ranges;
  placer& later;
};

class fileFetcher {
 public:
  // Every request goes through client (one for the run, under its download
  // cap). A source that moves less than limits allow hands the file to the
  // next; under a download limit of downloadLimit bytes per second (0 for
  // none) the limits are loosened to each transfer's share of the cap.
  fileFetcher(platform::httpClient& client, installFolder install, downloadSources sources,
              platform::progressLimits limits, int64_t downloadLimit);

  // Called on the placer's task for each file put in place.
  using placedFn = std::function<void(const manifestEntry&)>;

  // Downloads entries with up to 8 workers; onBytes (may be empty) hears of
  // every byte, from any worker. On failure the error's text is the manifest
  // path of the first file that failed; the other downloads are aborted and
  // the folders the batch created and left empty are removed. temps names
  // each entry's temporary file.
  [[nodiscard]] downloadResult downloadFilesParallel(std::span<const manifestEntry> entries, const tempNames& temps,
                                                     const std::function<void(int64_t)>& onBytes,
                                                     const placedFn& placed);

  // Downloads one file of a batch to its local path through its temporary
  // file, checked against the entry's hash before it replaces the old one,
  // from each source in turn while one fails. A body longer than the entry's
  // size ends the download. A temporary file that an earlier attempt left
  // when the network cut it off is finished with a range request. A file
  // that is here in an older version and whose entry announces a block index
  // is patched from its blocks first (patch/delta.h), its ranges fetched by
  // the batch's workers; onBytes then counts the bytes copied from the old
  // file too. The verified file goes to the batch's placer, which puts it in
  // place and reports it.
  [[nodiscard]] downloadResult downloadFileCtxProgress(const manifestEntry& entry, fileBatch& batch);

  // Fetches the launcher entry to launcher.exe.update, only when it hashes
  // to the entry's hash. A body longer than its size ends the download.
  [[nodiscard]] Status downloadLauncherUpdate(const manifestEntry& launcher);

  [[nodiscard]] transferTally transferred() const { return {fetched_.load(), local_.load(), placed_.load()}; }

 private:
  // One request for the file into temp, which holds its first `have` bytes,
  // and the check of the whole against the manifest's hash.
  [[nodiscard]] downloadResult fetchBody(fileBatch& batch, std::string_view base,
                                         const std::function<void(int64_t)>& onBytes, const manifestEntry& entry,
                                         tempDownload& temp, int64_t have);
  // Patches entry's file from its block index into temp, when it announces
  // one and an older version is here; false when it could not, and the
  // whole file must come.
  [[nodiscard]] bool patchedFromBlocks(fileBatch& batch, const manifestEntry& entry, const std::string& local,
                                       tempDownload& temp);
  // limits for `transfers` requests at once, loosened under a download limit:
  // a transfer held to its share of the cap is no trickling source.
  [[nodiscard]] platform::progressLimits underCap(int transfers) const;

  platform::httpClient& client_;
  const installFolder install_;
  downloadSources sources_;
  const platform::progressLimits limits_;
  const int64_t downloadLimit_;
  std::atomic<int64_t> fetched_{0};
  std::atomic<int64_t> local_{0};
  std::atomic<int64_t> placed_{0};
};

}  // namespace qvn
