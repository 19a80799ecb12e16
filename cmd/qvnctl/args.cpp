/*
 * Reports a bad command line: the problem passes through printable, the usage is written as it is.
 */
#include "args.h"

#include "printable.h"

namespace qvn::ctl {

int usageError(std::ostream& err, std::string_view command, std::string_view problem, std::string_view usage) {
  err << "qvnctl " << command << ": " << tool::printable(problem) << '\n' << usage;
  return 2;
}

}  // namespace qvn::ctl
