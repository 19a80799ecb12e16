// Whether files reach the disk before their names: the order of a process's
// file calls, watched through the platform's file events.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"

namespace qvn::test {

// While it lives (one at a time), keeps every rename of this process and
// those that gave a file its new name while data written to it (or the file
// opened to write, which may hold an earlier run's data) had not been flushed
// since.
class renameWatch {
 public:
  renameWatch();
  ~renameWatch();
  renameWatch(const renameWatch&) = delete;
  renameWatch& operator=(const renameWatch&) = delete;

  // The new names, in order.
  std::vector<std::string> renamed() const;
  std::vector<std::string> renamedUnflushed() const;

 private:
  static void observe(const platform::fileEvent& event);
  void note(const platform::fileEvent& event);

  mutable std::mutex mutex_;
  std::map<intptr_t, std::string> pathOf_;  // of each open handle
  std::map<std::string, bool> unflushed_;   // by path
  std::vector<std::string> renamed_;
  std::vector<std::string> renamedUnflushed_;
};

}  // namespace qvn::test
