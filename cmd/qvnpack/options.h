// qvnpack's arguments: options anywhere among the operands, "--" ends them.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace qvn::packtool {

struct parsedArgs {
  std::vector<std::string> operands;
  std::set<std::string> flags;                 // e.g. "-key", "--help"
  std::map<std::string, std::string> values;   // e.g. "-o" -> DIR
  std::optional<std::string> error;            // usage error text
};

// flagNames take no value; valueNames take the next argument (or "=VALUE").
// Each option has its spellings mapped to one name by aliases (e.g. "--key" -> "-key").
parsedArgs parseArgs(std::span<const std::string> args, const std::set<std::string>& flagNames,
                     const std::set<std::string>& valueNames, const std::map<std::string, std::string>& aliases);

}  // namespace qvn::packtool
