/*
 * Sorts arguments into operands, flags and values in one pass from left to right. The first usage
 * error ends the pass with error set, so callers must test it before using the rest.
 */
#include "options.h"

namespace qvn::packtool {

parsedArgs parseArgs(std::span<const std::string> args, const std::set<std::string>& flagNames,
                     const std::set<std::string>& valueNames, const std::map<std::string, std::string>& aliases) {
  parsedArgs parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is too short for an option and counts as an operand.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (const auto alias = aliases.find(name); alias != aliases.end()) name = alias->second;
    // A flag written with "=VALUE" does not match here, so "-key=1" ends as an unknown option
    // unless valueNames also holds the name.
    if (flagNames.contains(name) && !value) {
      parsed.flags.insert(name);
    } else if (valueNames.contains(name)) {
      if (!value) {
        if (i + 1 == args.size()) {
          parsed.error = "option " + arg + " needs a value";
          return parsed;
        }
        value = args[++i];
      }
      parsed.values[name] = *value;
    } else {
      parsed.error = "unknown option " + arg;
      return parsed;
    }
  }
  return parsed;
}

}  // namespace qvn::packtool
