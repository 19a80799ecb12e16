/*
 * Picks temporary names that clash with no listed file, records the folders a batch creates, and
 * runs a queue whose threads flush and rename fetched files. The folder list and the queue each
 * have their own mutex. Destroying the placer drains its queue, so that comes before removeEmpty.
 */
#include "patch/downloads.h"

#include <algorithm>
#include <unordered_set>

#include "base/path.h"
#include "patch/manifestpath.h"
#include "platform/files.h"

namespace qvn {

tempNames::tempNames(std::span<const manifestEntry> listed, std::span<const manifestEntry> downloads) {
  std::unordered_set<std::string> taken;
  for (const manifestEntry& e : listed) taken.insert(fileIdentity(e.path));
  for (const manifestEntry& e : downloads) {
    // With a.pak and a.pak.tmp both listed, a.pak gets a.pak.tmp.tmp; the successful insert also
    // reserves that name.
    std::string temp = e.path + ".tmp";
    while (!taken.insert(fileIdentity(temp)).second) temp += ".tmp";
    names_.emplace(e.path, std::move(temp));
  }
}

Status createdFolders::make(const std::string& dir) {
  std::vector<std::string> missing;
  for (std::string d = dir; !platform::fileStatus(d); d = path::directoryOf(d)) {
    missing.push_back(d);
    // A missing root is its own parent and would loop forever.
    if (path::directoryOf(d) == d) break;
  }
  {
    // Recorded before creation, so folders made by a call that fails halfway are still removed.
    std::lock_guard lock(mu_);
    made_.insert(made_.end(), missing.begin(), missing.end());
  }
  return platform::makeDirectories(dir);
}

void createdFolders::removeEmpty() {
  // Longer paths first: a folder's children go before it.
  std::sort(made_.begin(), made_.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& dir : made_) (void)platform::removeEmptyDirectory(dir);
  made_.clear();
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
    // Only the entry's address is queued, so it must outlive its done_ call.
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
    // The lock is released here, letting other tasks flush meanwhile.
    Status placed = i.temp->putInPlace(i.dest);
    i.temp.reset();  // a temporary file not put in place goes now
    // Tasks may call this concurrently; an exception escaping it would terminate the process.
    done_(*i.entry, std::move(placed));
  }
}

}  // namespace qvn
