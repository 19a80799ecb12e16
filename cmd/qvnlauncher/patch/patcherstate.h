// The record of one patch run that the window polls: the progress bar's
// fraction and status, how the run ended, and the bytes it moved. The run
// and its workers write it through setProgress, setFailed and finish; one
// lock guards it all, and nothing else of the run is in it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "patch/release.h"

namespace qvn {

inline constexpr char kPatchUnexpectedMessage[] =
    "An unexpected error occurred during patching.\n\nPlease try restarting the launcher. [E:6]";

// "Update refused: <reason>": the status of a run whose server's manifest was
// refused while the saved copy stood in.
std::string refusedStatus(refusal why);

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

// The bytes the run's downloads moved: fetched from the servers, copied
// from old local files, and held by the files put in place.
struct transferTally {
  int64_t fetched = 0;
  int64_t local = 0;
  int64_t placed = 0;
};

// Create it with std::make_shared: start() keeps it alive for as long as its
// task runs.
class patcherState : public std::enable_shared_from_this<patcherState> {
 public:
  explicit patcherState(patcherObserver observer = {});

  patcherProgress getState() const;
  bool hasFailed() const;
  std::string failMessage() const;
  bool needsRestart() const;
  bool isDone() const;
  // Whether the server's manifest was refused and the saved copy was used.
  bool updateRefused() const;
  [[nodiscard]] transferTally transferred() const;
  void setProgress(std::string_view status, double fraction);
  // Status "Error"; progress and done stay as they are.
  void setFailed(std::string message);
  // Progress 1 and done; with a fetched launcher, the restart notice; with a
  // refused manifest, the refusal.
  void finish(bool launcherUpdated, std::optional<refusal> refused);
  void setTransferred(transferTally moved);

  // Runs work on a new thread under the failure guard: a fault becomes a
  // crash log entry in installDir and E:6 on this record. The launcher
  // detaches the thread (it abandons the run at exit); tools and tests join
  // it.
  [[nodiscard]] std::thread start(std::string installDir, std::function<void(patcherState&)> work);

 private:
  void notify(const patcherProgress& now) const;

  mutable std::mutex mu;
  double progress = 0;
  std::string status = "Initializing...";
  bool done = false;
  bool failed = false;
  std::string failMsg;
  bool needRestart = false;
  bool refused_ = false;
  transferTally moved_;
  const patcherObserver observer_;
};

}  // namespace qvn
