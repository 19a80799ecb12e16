// qvnctl patch's progress on standard error: on a terminal one line, redrawn
// in place and never wider than the terminal (a wrapped line could not be
// redrawn); otherwise each new status on a line of its own, for logs.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

#include "patch/patcher.h"

namespace qvn::ctl {

class progressReport {
 public:
  // columns: the terminal's width, 0 when unknown.
  progressReport(std::ostream& err, bool terminal, int columns);

  void operator()(const patcherProgress& now);
  // Ends the redrawn line, when one was drawn.
  void end();

 private:
  std::mutex mu_;
  std::ostream& err_;
  const bool terminal_;
  const size_t width_;
  size_t drawn_ = 0;  // the length of the line on the terminal
  std::string shown_;  // the line on the terminal
  bool drew_ = false;
  std::string last_;
};

}  // namespace qvn::ctl
