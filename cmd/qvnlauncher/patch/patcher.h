// The patch run: brings the game files in the install folder up to date with
// the update server, step by step (the manifest, the check, the room, the
// downloads, the launcher's update, the verification), and tells the window
// how far it got through a patcherState.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "patch/filecheck.h"
#include "patch/filehash.h"
#include "patch/manifestfetch.h"
#include "patch/patcherstate.h"
#include "patch/release.h"
#include "platform/http.h"
#include "platform/httpwatch.h"

namespace qvn {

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

// The release state file at path cannot be read: the run stops rather than
// take it for "no release accepted", and says how support resets it.
std::string releaseStateMessage(std::string_view path, std::string_view reason);

// "Failed to download <file name>. ... [E:9]"
std::string downloadFailedMessage(std::string_view fileName);
// "Failed to save <file name>. ... [E:9]": the download arrived, but this
// computer could not keep it (disk full, path too long, no permission).
std::string saveFailedMessage(std::string_view fileName);

using httpClientFactory = std::function<std::unique_ptr<platform::httpClient>()>;

// The settings of a patch run, and the run itself. Set up before start().
class patchRun {
 public:
  // updateURL: the update server's base URL, without a trailing slash.
  // hashLocal hashes the files already in the install folder; tests pass one
  // that faults.
  explicit patchRun(std::string updateURL, localHasher hashLocal = hashFile);

  [[nodiscard]] const std::string& updateURL() const { return channel_.updateURL; }

  // Makes the channel a signed one: every manifest must carry the
  // publisher's signature by one of these keys and a release not older than
  // the last one accepted.
  void setPublicKeys(publisherKeys keys) { channel_.keys = std::move(keys); }
  // How little progress has a download's source dropped; tests pass small limits.
  void setProgressLimits(platform::progressLimits limits) { progressLimits_ = std::move(limits); }
  // The same for the manifest step.
  void setManifestLimits(manifestLimits limits) { channel_.limits = std::move(limits); }
  // Replaces the signature's check of a signed channel's manifests, for the
  // tests of a check that fails in itself.
  void setManifestVerifier(keyVerifier verify) { channel_.verify = std::move(verify); }
  // Hashes every file, whatever the cache file says of it, so that a file
  // damaged with its size and time kept is found and fetched again: the
  // answer to "my game files are damaged".
  void setHashEveryFile() { hashEveryFile_ = true; }
  // Caps the whole run's transfers (the manifest, every worker's files and
  // ranges, the launcher's update) at bytesPerSecond together; 0 for none.
  void setDownloadLimit(int64_t bytesPerSecond);

  // Runs the run on state's own task under its failure guard (see
  // patcherState::start). The client is made on that task.
  [[nodiscard]] std::thread start(const std::shared_ptr<patcherState>& state, std::string installDir,
                                  httpClientFactory makeClient) const;

  // The whole run; every outcome is written to state.
  void run(patcherState& state, const std::string& installDir, platform::httpClient& client) const;

 private:
  // run() with the client made by client() once the cache file is being
  // read: making the first client may load the HTTP library.
  void runMaking(patcherState& state, const std::string& installDir,
                 const std::function<platform::httpClient&()>& client) const;

  manifestChannel channel_;
  platform::progressLimits progressLimits_;
  bool hashEveryFile_ = false;
  int64_t downloadLimit_ = 0;
  localHasher hashLocal_;
};

}  // namespace qvn
