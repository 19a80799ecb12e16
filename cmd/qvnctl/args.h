// qvnctl's command lines, read the usual way: options anywhere among the
// operands ("--name", "--name VALUE" or "--name=VALUE"), "--help" or "-h" for
// a command's help, "--" before operands that begin with a dash.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qvn::ctl {

struct option {
  std::string_view name;  // with its dashes: "--url"
  bool takesValue = false;
};

struct commandLine {
  std::vector<std::string> operands;
  std::set<std::string, std::less<>> flags;                   // the options without a value given
  std::map<std::string, std::string, std::less<>> values;     // the last value of each option given one
  bool help = false;

  bool has(std::string_view flag) const { return flags.contains(flag); }
  // The option's value, or nullptr when it was not given.
  const std::string* value(std::string_view name) const;
};

// An option that is not in options, one without its value, a value given to
// an option that takes none: an error naming the argument.
[[nodiscard]] Result<commandLine> parseCommandLine(std::span<const std::string> args, std::span<const option> options);

// A command line the command cannot use: "qvnctl COMMAND: PROBLEM" and the
// usage on err; the exit status 2.
int usageError(std::ostream& err, std::string_view command, std::string_view problem, std::string_view usage);

}  // namespace qvn::ctl
