// patcherState: each accessor takes the lock for its whole duration.
#include "patch/patcherstate.h"

#include <chrono>

#include "guard/crashlog.h"
#include "guard/failureguard.h"

namespace qvn {

patcherState::patcherState(patcherObserver observer) : observer_(std::move(observer)) {}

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

transferTally patcherState::transferred() const {
  std::lock_guard lock(mu);
  return moved_;
}

void patcherState::setTransferred(transferTally moved) {
  std::lock_guard lock(mu);
  moved_ = moved;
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

std::thread patcherState::start(std::string installDir, std::function<void(patcherState&)> work) {
  return std::thread([self = shared_from_this(), installDir = std::move(installDir), work = std::move(work)] {
    const auto fault = runGuarded([&] { work(*self); });
    if (!fault) return;
    writeCrashLogTo(installDir, std::chrono::system_clock::now(), launcherBuildTexts(), "patcher panic: " + *fault,
                    "");
    self->setFailed(kPatchUnexpectedMessage);
  });
}

// Outside the lock: the observer may take its own.
void patcherState::notify(const patcherProgress& now) const {
  if (observer_) observer_(now);
}

}  // namespace qvn
