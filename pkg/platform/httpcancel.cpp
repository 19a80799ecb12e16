/*
 * Keeps a table of abort functions under one mutex, in a state that each registration shares and
 * that may outlive the httpCancel. Cancelling happens once: it sets the flag and takes the whole
 * table, after which a new registration aborts at once.
 */
#include <map>
#include <mutex>

#include "platform/http.h"

namespace qvn::platform {

struct httpCancel::state {
  std::mutex mu;
  bool cancelled = false;
  uint64_t next = 0;
  std::map<uint64_t, std::function<void()>> aborts;
};

httpCancel::registration::~registration() {
  std::lock_guard lock(state_->mu);
  state_->aborts.erase(id_);
}

httpCancel::httpCancel() : state_(std::make_shared<state>()) {}
httpCancel::~httpCancel() = default;

void httpCancel::cancel() {
  std::map<uint64_t, std::function<void()>> aborts;
  {
    std::lock_guard lock(state_->mu);
    if (state_->cancelled) return;
    state_->cancelled = true;
    aborts.swap(state_->aborts);
  }
  // Outside the lock: an abort may take its time, and must not wait on a
  // request that is unregistering itself.
  for (auto& [id, abort] : aborts) abort();
}

bool httpCancel::cancelled() const {
  std::lock_guard lock(state_->mu);
  return state_->cancelled;
}

std::unique_ptr<httpCancel::registration> httpCancel::onCancel(std::function<void()> abort) const {
  std::unique_lock lock(state_->mu);
  if (state_->cancelled) {
    // Unlocked first, since an abort that came back to this object would block on the mutex.
    lock.unlock();
    abort();
    // The counter does not reach this id in practice, so the handle's destructor erases nothing.
    return std::unique_ptr<registration>(new registration(state_, UINT64_MAX));
  }
  const uint64_t id = state_->next++;
  state_->aborts.emplace(id, std::move(abort));
  return std::unique_ptr<registration>(new registration(state_, id));
}

}  // namespace qvn::platform
