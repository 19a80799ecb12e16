// qvnctl's command lines, read as every tool of the project reads them
// (base/cmdline.h), and its usage errors.
#pragma once

#include <ostream>
#include <string_view>

#include "base/cmdline.h"

namespace qvn::ctl {

using qvn::commandLine;
using qvn::option;
using qvn::parseCommandLine;

// A command line the command cannot use: "qvnctl COMMAND: PROBLEM" and the
// usage on err; the exit status 2.
int usageError(std::ostream& err, std::string_view command, std::string_view problem, std::string_view usage);

}  // namespace qvn::ctl
