// The patch run: brings the game files in the install folder up to date with
// the update server, and tells the window how far it got through patcherState.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "patch/cache.h"
#include "patch/filehash.h"
#include "patch/limits.h"
#include "patch/manifest.h"
#include "patch/mirrors.h"
#include "patch/release.h"
#include "platform/ecdsa.h"
#include "platform/http.h"
#include "platform/httpwatch.h"

namespace qvn {

inline constexpr char kPatchUnexpectedMessage[] =
    "An unexpected error occurred during patching.\n\nPlease try restarting the launcher. [E:6]";
inline constexpr char kPatchConnectMessage[] =
    "Could not connect to the update server.\n\nPlease check your internet connection and try again. [E:7]";
inline constexpr char kPatchEmptyManifestMessage[] =
    "The update server returned an empty file list.\n\nPlease try again later. [E:8]";
inline constexpr char kPatchLauncherDownloadMessage[] =
    "Failed to download the launcher update.\n\nPlease try again later. [E:10]";
inline constexpr char kPatchVerifyMessage[] =
    "Game file verification failed.\n\nPlease try restarting the launcher. [E:11]";

// The message of a run that could not reach the update server: E:7's text,
// or, when the user's proxy failed the request, what the proxy did, with the
// same code.
std::string connectFailedMessage(const Error& why);

// "The update server's file list cannot be trusted (<reason>). ... [E:7]":
// on a signed channel, a manifest whose signature or release was refused,
// with no saved copy to fall back on.
std::string untrustedManifestMessage(std::string_view reason);

// "Update refused: <reason>": the status of a run whose server's manifest was
// refused while the saved copy stood in.
std::string refusedStatus(refusal why);

// The release state file at path cannot be read: the run stops rather than
// take it for "no release accepted", and says how support resets it.
std::string releaseStateMessage(std::string_view path, std::string_view reason);

// "Failed to download <file name>. ... [E:9]"
std::string downloadFailedMessage(std::string_view fileName);
// "Failed to save <file name>. ... [E:9]": the download arrived, but this
// computer could not keep it (disk full, path too long, no permission).
std::string saveFailedMessage(std::string_view fileName);

// Which side a download failed on; the player is told which (a content that
// does not match the manifest counts as a failed download).
enum class downloadFailure { transfer, mismatch, save };
struct downloadError {
  downloadFailure kind;
  Error error;
};
using downloadResult = std::expected<void, downloadError>;

// What the progress bar shows, read in one piece.
struct patcherProgress {
  double progress = 0;
  std::string status;
  bool done = false;
  friend bool operator==(const patcherProgress&, const patcherProgress&) = default;
};

// Called after every change of the record, outside its lock, on the thread
// that made the change (the run's task or a download worker).
using patcherObserver = std::function<void(const patcherProgress&)>;

using httpClientFactory = std::function<std::unique_ptr<platform::httpClient>()>;

// The XXH64 of a file in the install folder by its full path, "" when it
// cannot be read, as hashFile gives it. The first pass calls it on its helper
// tasks too.
using localHasher = std::function<std::string(const std::string& path)>;

// Files the run has settled, by manifest path: views of the paths of the
// run's manifest entries, which outlive the set.
using verifiedSet = std::unordered_set<std::string_view>;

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
  // The server's manifest was refused and the saved copy stands in: why.
  std::optional<refusal> refused;
};
using manifestFetch = std::expected<runManifest, manifestError>;

// How long the manifest step waits on its sources. A source that is silent,
// or too slow, by source's limits is left for the next; once the step has
// taken `step`, no further source is asked (a source that still sends at a
// fair pace is not cut off: a large manifest on a slow link takes its time).
struct manifestLimits {
  platform::progressLimits source{.grace = std::chrono::seconds(5), .window = std::chrono::seconds(5), .minBytes = 4096};
  std::chrono::milliseconds step{std::chrono::seconds(45)};
};

class tempNames;
class createdFolders;
class tempDownload;
class placer;
class rangePool;

// The shared record of one patch run. The window polls the accessors; the run
// and its workers write through them. Create it with std::make_shared: start()
// keeps it alive for as long as its task runs.
class patcherState : public std::enable_shared_from_this<patcherState> {
 public:
  // updateURL: the update server's base URL, without a trailing slash.
  // hashLocal hashes the files already in the install folder; tests pass one
  // that faults.
  explicit patcherState(std::string updateURL, patcherObserver observer = {}, localHasher hashLocal = hashFile);

  patcherProgress getState() const;
  bool hasFailed() const;
  std::string failMessage() const;
  bool needsRestart() const;
  bool isDone() const;
  // Whether the server's manifest was refused and the saved copy was used.
  bool updateRefused() const;
  void setProgress(std::string_view status, double fraction);
  // Status "Error"; progress and done stay as they are.
  void setFailed(std::string message);

  const std::string& updateURL() const { return updateURL_; }

  // Makes the channel a signed one: every manifest must carry the
  // publisher's signature by one of these keys and a release not older than
  // the last one accepted. Called before start().
  void setPublicKeys(publisherKeys keys) { publicKeys_ = std::move(keys); }
  // How little progress has a download's source dropped; tests pass small limits. Called before start().
  void setProgressLimits(platform::progressLimits limits) { progressLimits_ = std::move(limits); }
  // The same for the manifest step. Called before start().
  void setManifestLimits(manifestLimits limits) { manifestLimits_ = std::move(limits); }
  // Hashes every file, whatever the cache file says of it, so that a file
  // damaged with its size and time kept is found and fetched again: the
  // answer to "my game files are damaged". Called before start().
  void setHashEveryFile() { hashEveryFile_ = true; }
  // Caps the whole run's transfers (the manifest, every worker's files and
  // ranges, the launcher's update) at bytesPerSecond together; 0 for none.
  // Called before start().
  void setDownloadLimit(int64_t bytesPerSecond) { downloadLimit_ = std::max<int64_t>(bytesPerSecond, 0); }

  // Runs run() on a new thread under the failure guard: a fault becomes a
  // crash log entry in installDir and E:6. The client is made on that thread.
  // The launcher detaches the thread (it abandons the run at exit); tools and
  // tests join it.
  [[nodiscard]] std::thread start(std::string installDir, httpClientFactory makeClient);

  // The whole run; every outcome is written to the record.
  void run(const std::string& installDir, platform::httpClient& client);

  // The manifest from the server; the local copy when the server cannot be
  // used or its manifest is refused. On a signed channel a manifest is used
  // only when its signature and release pass, fetched from the update URL or
  // else from the mirrors of the last accepted release. A manifest that
  // lists a file the launcher keeps for itself, or two names one file on
  // Windows, is refused on any channel. Nothing is written: the run keeps
  // what it accepted once its files are checked. beforeParse, when given, is
  // called before the first entry is parsed.
  [[nodiscard]] manifestFetch downloadManifest(platform::httpClient& client, const std::string& installDir,
                                               const std::function<void()>& beforeParse = {});

  // Replaces the signature's check of a signed channel's manifests, for the
  // tests of a check that fails in itself.
  void setManifestVerifier(std::function<Status(platform::p256Check&, std::string_view)> verify) {
    verifyManifest_ = std::move(verify);
  }

  // Downloads entries with up to 8 workers, moving the progress from start to
  // end. On failure the error's text is the manifest path of the first file
  // that failed; the other downloads are aborted and the folders the batch
  // created and left empty are removed. temps names each entry's temporary
  // file.
  [[nodiscard]] downloadResult downloadFilesParallel(platform::httpClient& client, const std::string& installDir,
                                             std::span<const manifestEntry> entries, fileCache& cache,
                                             verifiedSet& verified, double start, double end, const tempNames& temps);

  // Downloads one file to its local path through the temporary file tempPath
  // (a manifest path), checked against the entry's hash before it replaces
  // the old one. On a signed channel with mirrors, a mirror that fails
  // hands the file to the next and finally to the update URL. A body longer than the entry's size ends the download. A
  // temporary file that an earlier attempt left when the network cut it off
  // is finished with a range request. The folders it creates are added to
  // folders. onBytes may be empty. With ranges, a file that is here in an
  // older version and whose entry announces a block index is patched from
  // its blocks first (patch/delta.h), its ranges fetched by the batch's
  // workers; onBytes then counts the bytes copied from the old file too.
  // With later, the verified file is handed to that placer, which puts it in
  // place and reports it, instead of being put in place before the return.
  [[nodiscard]] downloadResult downloadFileCtxProgress(const platform::httpCancel& cancel,
                                                       platform::httpClient& client, const std::string& installDir,
                                                       const std::function<void(int64_t)>& onBytes,
                                                       const manifestEntry& entry, const std::string& tempPath,
                                                       createdFolders& folders, rangePool* ranges = nullptr,
                                                       placer* later = nullptr);

  // The bytes the run's downloads moved so far: fetched from the servers,
  // copied from old local files, and held by the files put in place.
  struct transferTally {
    int64_t fetched = 0;
    int64_t local = 0;
    int64_t placed = 0;
  };
  [[nodiscard]] transferTally transferred() const { return {fetched_.load(), local_.load(), placed_.load()}; }

  // Fetches the launcher entry to launcher.exe.update in installDir, only when
  // it hashes to hash. A body longer than size ends the download.
  [[nodiscard]] Status downloadLauncherUpdate(platform::httpClient& client, const std::string& installDir,
                                              const std::string& hash, const std::string& path,
                                              int64_t size = kMaxFileSize);

 private:
  // One request for the file into temp, which holds its first `have` bytes,
  // and the check of the whole against the manifest's hash.
  [[nodiscard]] downloadResult fetchBody(const platform::httpCancel& cancel, platform::httpClient& client,
                                         std::string_view base, const std::function<void(int64_t)>& onBytes,
                                         const manifestEntry& entry, tempDownload& temp, int64_t have);
  // Patches entry's file from its block index into temp, when it announces
  // one and an older version is here; false when it could not, and the
  // whole file must come.
  [[nodiscard]] bool patchedFromBlocks(const platform::httpCancel& cancel, platform::httpClient& client,
                                       const std::function<void(int64_t)>& onBytes, const manifestEntry& entry,
                                       const std::string& local, tempDownload& temp, rangePool& ranges);
  // The servers to fetch a manifest path from, in order.
  [[nodiscard]] std::vector<std::string_view> sourcesFor(std::string_view manifestPath) const;
  // The manifest's text from one server of a signed channel, checked.
  [[nodiscard]] manifestFetch fetchSignedManifest(platform::httpClient& client, const std::string& baseURL,
                                                  const std::string& installDir, const releaseState& accepted,
                                                  const std::function<void()>& beforeParse);
  // The copy of the last manifest standing in for the server's, or err when
  // there is none.
  [[nodiscard]] manifestFetch savedCopyOr(const std::string& installDir, manifestError err,
                                          std::vector<std::string> mirrors);
  // run() with the client made by client() once the cache file is being
  // read: making the first client may load the HTTP library.
  void runMaking(const std::string& installDir, const std::function<platform::httpClient&()>& client);
  // Progress 1 and done; with a fetched launcher, the restart notice.
  // Saves what accepting manifest keeps (the release floor, then the copy of
  // the manifest, once what changed shape is out of the downloads' way),
  // before the first new file is placed. The error is the name of the file
  // that could not be saved or cleared.
  [[nodiscard]] Status keepAccepted(const std::string& installDir, const runManifest& manifest,
                                    std::span<const manifestEntry> downloads);
  void finish(bool launcherUpdated, std::optional<refusal> refused);
  // limits for a watch over `transfers` requests at once, loosened under a
  // download limit: a transfer held to its share of the cap is no trickling
  // source.
  [[nodiscard]] platform::progressLimits underCap(platform::progressLimits limits, int transfers) const;
  void notify(const patcherProgress& now) const;

  mutable std::mutex mu;
  double progress = 0;
  std::string status = "Initializing...";
  bool done = false;
  bool failed = false;
  std::string failMsg;
  bool needRestart = false;
  const std::string updateURL_;
  publisherKeys publicKeys_;  // empty: an unsigned channel
  platform::progressLimits progressLimits_;
  manifestLimits manifestLimits_;
  bool hashEveryFile_ = false;
  int64_t downloadLimit_ = 0;
  // The mirrors of the signed release the run acts on; none on an unsigned
  // channel. Set before the downloads start.
  std::unique_ptr<downloadSources> sources_;
  bool refused_ = false;
  std::function<Status(platform::p256Check&, std::string_view)> verifyManifest_ =
      [](platform::p256Check& check, std::string_view manifest) { return check.verify(manifest); };
  std::atomic<int64_t> fetched_{0};
  std::atomic<int64_t> local_{0};
  std::atomic<int64_t> placed_{0};
  const patcherObserver observer_;
  const localHasher hashLocal_;
};

}  // namespace qvn
