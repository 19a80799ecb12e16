#include "args.h"

#include "printable.h"

namespace qvn::ctl {

const std::string* commandLine::value(std::string_view name) const {
  const auto v = values.find(name);
  return v == values.end() ? nullptr : &v->second;
}

Result<commandLine> parseCommandLine(std::span<const std::string> args, std::span<const option> options) {
  commandLine cl;
  bool operandsOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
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
    if (!known->takesValue) {
      if (eq != std::string::npos) return fail("option '" + std::string(name) + "' takes no value");
      cl.flags.emplace(name);
    } else if (eq != std::string::npos) {
      cl.values[std::string(name)] = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      cl.values[std::string(name)] = args[++i];
    } else {
      return fail("option '" + std::string(name) + "' needs a value");
    }
  }
  return cl;
}

int usageError(std::ostream& err, std::string_view command, std::string_view problem, std::string_view usage) {
  err << "qvnctl " << command << ": " << printable(problem) << '\n' << usage;
  return 2;
}

}  // namespace qvn::ctl
