// The accessors of patcherState: each takes the lock for its whole duration.
#include "patch/patcher.h"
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

platform::progressLimits patcherState::underCap(platform::progressLimits limits, int transfers) const {
  return downloadLimit_ > 0 ? platform::limitsUnderCap(std::move(limits), downloadLimit_, transfers) : limits;
}

patcherState::patcherState(std::string updateURL, patcherObserver observer, localHasher hashLocal)
    : updateURL_(std::move(updateURL)), observer_(std::move(observer)), hashLocal_(std::move(hashLocal)) {}

patcherProgress patcherState::getState() const {
  std::lock_guard lock(mu);
  return {progress, status, done};
}

bool patcherState::hasFailed() const {
  std::lock_guard lock(mu);
  return failed;
}

std::string patcherState::failMessage() const {
  std::lock_guard lock(mu);
  return failMsg;
}

bool patcherState::needsRestart() const {
  std::lock_guard lock(mu);
  return needRestart;
}

bool patcherState::updateRefused() const {
  std::lock_guard lock(mu);
  return refused_;
}

bool patcherState::isDone() const {
  std::lock_guard lock(mu);
  return done;
}

void patcherState::setProgress(std::string_view newStatus, double fraction) {
  // Called for every entry of a check: an unchanged status is not copied
  // again, and the observer's copy keeps its memory from one call to the
  // next on each task.
  thread_local patcherProgress now;
  {
    std::lock_guard lock(mu);
    if (status != newStatus) status.assign(newStatus);
    progress = fraction;
    if (observer_) {
      now.progress = progress;
      now.status.assign(status);
      now.done = done;
    }
  }
  notify(now);
}

void patcherState::setFailed(std::string message) {
  patcherProgress now;
  {
    std::lock_guard lock(mu);
    failed = true;
    failMsg = std::move(message);
    status = "Error";
    if (observer_) now = {progress, status, done};
  }
  notify(now);
}

std::string refusedStatus(refusal why) { return "Update refused: " + std::string(refusalText(why)); }

void patcherState::finish(bool launcherUpdated, std::optional<refusal> refused) {
  patcherProgress now;
  {
    std::lock_guard lock(mu);
    progress = 1;
    done = true;
    needRestart = launcherUpdated;
    refused_ = refused.has_value();
    // The game can start on the files of the saved copy, but a refusal is
    // never shown as an update that went well.
    status = launcherUpdated ? "Launcher updated - restart required"
             : refused      ? refusedStatus(*refused)
                            : "Game Ready";
    if (observer_) now = {progress, status, done};
  }
  notify(now);
}

// Outside the lock: the observer may take its own.
void patcherState::notify(const patcherProgress& now) const {
  if (observer_) observer_(now);
}

}  // namespace qvn
