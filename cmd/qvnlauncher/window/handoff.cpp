/*
 * Keeps posted closures in a mutex-guarded list that drain swaps for an empty one before running
 * the batch.
 */
#include "window/handoff.h"

#include <utility>

namespace qvn {

void mainThreadQueue::post(std::function<void()> work) {
  std::lock_guard lock(mu_);
  pending_.push_back(std::move(work));
}

void mainThreadQueue::drain() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(mu_);
    ready.swap(pending_);
  }
  for (auto& work : ready) work();
}

}  // namespace qvn
