/*
 * One mutex guards the batch's counters. run publishes a task and raises batch_, then the caller
 * and the woken helpers claim indexes in work, which gives up the lock while a task runs.
 */
#include "patch/sidewalkers.h"

namespace qvn {

sideWalkers::sideWalkers(size_t helpers) {
  for (size_t i = 0; i < helpers; ++i) helpers_.emplace_back([this] { help(); });
}

sideWalkers::~sideWalkers() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  batchBegun_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void sideWalkers::run(size_t count, const std::function<void(size_t)>& task) {
  std::unique_lock lock(mutex_);
  task_ = &task;
  count_ = count;
  started_ = done_ = 0;
  ++batch_;
  batchBegun_.notify_all();
  work(lock);
  taskDone_.wait(lock, [&] { return done_ == count_; });
  task_ = nullptr;
}

void sideWalkers::work(std::unique_lock<std::mutex>& lock) {
  while (started_ < count_) {
    const size_t i = started_++;
    const auto* task = task_;
    lock.unlock();
    (*task)(i);
    lock.lock();
    if (++done_ == count_) taskDone_.notify_all();
  }
}

void sideWalkers::help() {
  std::unique_lock lock(mutex_);
  uint64_t seen = 0;
  for (;;) {
    batchBegun_.wait(lock, [&] { return stopping_ || batch_ != seen; });
    if (stopping_) return;
    // A helper that wakes late finds started_ == count_ in work and waits again, so it does not
    // touch the task_ that run has cleared.
    seen = batch_;
    work(lock);
  }
}

}  // namespace qvn
