/*
 * Sorts an argument list into operands, flags and option values in one left-to-right pass, and
 * looks the values up again. Each option is checked against the caller's table and recorded under
 * its sameAs name if it has one, so lookups must use that name. The first error ends the parse.
 */
#include "base/cmdline.h"

namespace qvn {

const std::string* commandLine::value(std::string_view name) const {
  const auto v = values.find(name);
  return v == values.end() ? nullptr : &v->second;
}

std::vector<std::string> commandLine::valuesOf(std::string_view name) const {
  const auto v = allValues.find(name);
  return v == allValues.end() ? std::vector<std::string>() : v->second;
}

Result<commandLine> parseCommandLine(std::span<const std::string> args, std::span<const option> options) {
  commandLine cl;
  bool operandsOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is shorter than two characters and so counts as an operand.
    if (operandsOnly || a.size() < 2 || a[0] != '-') {
      cl.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      operandsOnly = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      cl.help = true;
      continue;
    }
    const size_t eq = a.find('=');
    const std::string_view name = std::string_view(a).substr(0, eq);
    const option* known = nullptr;
    for (const option& o : options) {
      if (o.name == name) known = &o;
    }
    if (known == nullptr) return fail("unknown option '" + std::string(name) + "'");
    const std::string recorded(known->sameAs.empty() ? name : known->sameAs);
    if (!known->takesValue) {
      if (eq != std::string::npos) return fail("option '" + std::string(name) + "' takes no value");
      cl.flags.insert(recorded);
    } else if (eq != std::string::npos || i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so "--name --" gives the value "--";
      // ++i keeps the loop from reading it again.
      const std::string value = eq != std::string::npos ? a.substr(eq + 1) : args[++i];
      cl.values[recorded] = value;
      cl.allValues[recorded].push_back(value);
    } else {
      return fail("option '" + std::string(name) + "' needs a value");
    }
  }
  return cl;
}

}  // namespace qvn
