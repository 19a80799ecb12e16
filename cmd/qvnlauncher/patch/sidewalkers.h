// Helper threads for the matcher's stretches (patch/blockmatch.h). They live
// for one scan, not one stretch, and the caller's thread works beside them: a
// task no helper has started when the caller gets to it is run by the caller,
// so a helper that a busy machine does not schedule in time costs nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qvn {

class sideWalkers {
 public:
  explicit sideWalkers(size_t helpers);
  ~sideWalkers();
  sideWalkers(const sideWalkers&) = delete;
  sideWalkers& operator=(const sideWalkers&) = delete;

  // Runs task(0) .. task(count - 1), each once, on the helpers and the
  // calling thread; returns when all have returned.
  void run(size_t count, const std::function<void(size_t)>& task);

 private:
  // Runs the tasks of the current batch until none is left to start.
  void work(std::unique_lock<std::mutex>& lock);
  void help();

  std::mutex mutex_;
  std::condition_variable batchBegun_;
  std::condition_variable taskDone_;
  const std::function<void(size_t)>* task_ = nullptr;
  size_t count_ = 0;
  size_t started_ = 0;
  size_t done_ = 0;
  uint64_t batch_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace qvn
