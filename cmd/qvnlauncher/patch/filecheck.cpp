// The first pass and the verification pass (patch/filecheck.h).
#include "patch/filecheck.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "patch/filehash.h"
#include "patch/manifestpath.h"

namespace qvn {

namespace {

// The running executable is never downloaded over; a newer one is fetched
// beside it and swapped in at the next start.
bool isLauncherEntry(std::string_view manifestPath) { return text::toLower(manifestPath) == "launcher.exe"; }

// Whether the cache or a fresh hash vouches for an entry's file; a hash that
// was computed is recorded in the cache. Without trustCache only a hash does.
bool isCurrent(const installFolder& install, platform::treeStatus& files, const manifestEntry& e, fileCache& cache,
               const localHasher& hashLocal, bool trustCache) {
  if (isProtectedFile(e.path)) return true;
  if (trustCache && !cache.needsHash(files, e.hash, e.path).needed) return true;
  const std::string hash = hashLocal(install.fileOf(e.path));
  if (!hash.empty()) cache.update(install, e.path, hash);
  return hashMatches(hash, e.hash);
}

// Works out isCurrent for the entries ahead of the first pass on every core:
// reading the status of thousands of files, or hashing several large ones,
// goes faster side by side. The pass still takes the answers in manifest
// order, so its progress and outcome are those of one task.
class checkAhead {
 public:
  checkAhead(const installFolder& install, std::span<const manifestEntry> entries, fileCache& cache,
             const localHasher& hashLocal, bool trustCache)
      : install_(install),
        entries_(entries),
        cache_(cache),
        hashLocal_(hashLocal),
        trustCache_(trustCache),
        answers_(entries.size()) {
    // The pass's own task checks entries too (see current), so one core fewer.
    const size_t helpers = std::min<size_t>(entries.size(), std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 1);
    for (size_t i = 0; i < helpers; ++i) {
      helpers_.emplace_back([this] {
        platform::treeStatus files(install_.root());
        while (checkNext(files)) {
        }
      });
    }
  }
  ~checkAhead() { stop_ = true; }  // the helpers end after their present entry and are joined

  // The answer for entry i. Rather than wait for it, the caller checks the
  // entries nobody has taken yet; it waits only for an entry a helper is
  // still checking. A fault on any task is raised here.
  bool current(size_t i) {
    while (answers_[i] == kUnknown && checkNext(files_)) {
    }
    if (answers_[i] == kUnknown) {
      std::unique_lock lock(waitMu_);
      waiting_ = true;
      answered_.wait(lock, [&] { return answers_[i] != kUnknown; });
      waiting_ = false;
    }
    const char a = answers_[i];  // a fault may still give way to a helper's answer
    if (a == kFault) std::rethrow_exception(fault_);
    return a == kCurrent;
  }

 private:
  enum answer : char { kUnknown, kCurrent, kStale, kFault };

  // Checks the next entry nobody has taken; false when none is left.
  bool checkNext(platform::treeStatus& files) {
    const size_t k = stop_ ? entries_.size() : next_++;
    if (k >= entries_.size()) return false;
    try {
      answer(k, isCurrent(install_, files, entries_[k], cache_, hashLocal_, trustCache_) ? kCurrent : kStale);
      return true;
    } catch (...) {
      recordFault();
      return false;
    }
  }
  void answer(size_t i, enum answer a) {
    answers_[i] = a;
    wake();
  }
  // Wakes the pass if it waits. Both sides use sequentially consistent
  // operations: either the pass sees the answer before it sleeps, or this
  // sees it waiting and takes the lock, which the pass holds until it sleeps.
  void wake() {
    if (!waiting_) return;  // thousands of answers, few of them awaited
    { std::lock_guard lock(waitMu_); }
    answered_.notify_all();
  }
  // Every entry no task will answer now answers with the first fault.
  void recordFault() {
    std::call_once(faulted_, [this] { fault_ = std::current_exception(); });
    stop_ = true;
    for (std::atomic<char>& a : answers_) {
      char unknown = kUnknown;
      a.compare_exchange_strong(unknown, kFault);
    }
    wake();
  }

  const installFolder& install_;
  platform::treeStatus files_{install_.root()};  // the pass's own task's reader
  std::span<const manifestEntry> entries_;
  fileCache& cache_;
  const localHasher& hashLocal_;
  const bool trustCache_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::atomic<char>> answers_;
  // std::atomic::wait is not used: libstdc++ 12 can miss a wake-up where the
  // system has no futex (Windows).
  std::mutex waitMu_;
  std::condition_variable answered_;
  std::atomic<bool> waiting_{false};
  std::once_flag faulted_;
  std::exception_ptr fault_;           // set once, before any kFault answer
  std::vector<std::jthread> helpers_;  // last: joined before the members they use go
};

}  // namespace

outOfDate firstPass(patcherState& state, const installFolder& install, const std::vector<manifestEntry>& entries,
                    fileCache& cache, verifiedSet& verified, const localHasher& hashLocal, bool trustCache,
                    double end) {
  outOfDate stale;
  // A file listed twice is fetched once: two workers would share one
  // temporary file.
  std::unordered_set<std::string> queued;
  checkAhead ahead(install, entries, cache, hashLocal, trustCache);
  const size_t n = entries.size();
  for (size_t i = 1; i <= n; ++i) {
    const manifestEntry& e = entries[i - 1];
    state.setProgress("Checking for updates...", (static_cast<double>(i) / static_cast<double>(n)) * end);
    if (ahead.current(i - 1)) {
      verified.insert(e.path);
    } else if (isLauncherEntry(e.path)) {
      stale.launcher = e;
    } else if (queued.insert(fileIdentity(e.path)).second) {
      stale.downloads.push_back(e);
    }
  }
  return stale;
}

bool verificationPass(patcherState& state, const installFolder& install, const std::vector<manifestEntry>& entries,
                      fileCache& cache, const verifiedSet& verified, bool launcherUpdated, double start,
                      const localHasher& hashLocal) {
  const size_t n = entries.size();
  for (size_t k = 1; k <= n; ++k) {
    const manifestEntry& e = entries[k - 1];
    state.setProgress("Verifying game files...", ((1 - start) * static_cast<double>(k)) / static_cast<double>(n) + start);
    if (verified.contains(e.path) || (launcherUpdated && isLauncherEntry(e.path))) continue;
    const std::string hash = hashLocal(install.fileOf(e.path));
    if (!hashMatches(hash, e.hash)) return false;
    cache.update(install, e.path, hash);
  }
  return true;
}

}  // namespace qvn
