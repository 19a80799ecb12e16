// Results of background tasks reach the window's thread through one queue:
// a task hands over a closure, the window's thread runs it when it handles
// the repaint message. No task writes the window's state itself.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace qvn {

class mainThreadQueue {
 public:
  // From any thread.
  void post(std::function<void()> work);
  // On the window's thread: runs what was posted, in order, outside the lock
  // (so a closure may post again; that work runs at the next drain).
  void drain();

 private:
  std::mutex mu_;
  std::vector<std::function<void()>> pending_;
};

}  // namespace qvn
