// The project's tools read their command lines the usual way: options
// anywhere among the operands ("--name", "--name VALUE" or "--name=VALUE"),
// "--help" or "-h" for a command's help, "--" before operands that begin
// with a dash.
#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qvn {

struct option {
  std::string_view name;  // with its dashes: "--url"
  bool takesValue = false;
  std::string_view sameAs = {};  // another spelling of this option: recorded under that name
};

struct commandLine {
  std::vector<std::string> operands;
  std::set<std::string, std::less<>> flags;                   // the options without a value given
  std::map<std::string, std::string, std::less<>> values;     // the last value of each option given one
  std::map<std::string, std::vector<std::string>, std::less<>> allValues;  // every value, in order
  bool help = false;

  bool has(std::string_view flag) const { return flags.contains(flag); }
  // The option's value, or nullptr when it was not given.
  const std::string* value(std::string_view name) const;
  // Every value of an option that may be given more than once, in order.
  std::vector<std::string> valuesOf(std::string_view name) const;
};

// An option that is not in options, one without its value, a value given to
// an option that takes none: an error naming the argument.
[[nodiscard]] Result<commandLine> parseCommandLine(std::span<const std::string> args, std::span<const option> options);

}  // namespace qvn
