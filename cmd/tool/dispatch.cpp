/*
 * Chooses the action from the second argument; the built-in words are tested before the command
 * table, so a table entry named "help" or "--version" would never run.
 */
#include "dispatch.h"

#include "printable.h"
#include "qvn_buildinfo.h"

namespace qvn::tool {

std::string versionLine(std::string_view tool) {
  return std::string(tool) + " " + QVN_BUILD_VERSION + " (commit " + QVN_BUILD_COMMIT + ", build " +
         QVN_BUILD_BUILD + ")";
}

int dispatch(std::string_view tool, std::string_view usage, std::span<const command> commands,
             std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2) {
    err << usage;
    return 2;
  }
  const std::string_view name = args[1];
  if (name == "--help" || name == "-h" || name == "help") {
    out << usage;
    return 0;
  }
  if (name == "--version") {
    out << versionLine(tool) << "\n";
    return 0;
  }
  for (const command& c : commands) {
    // The first matching entry wins. Its arguments exclude the program and the command name:
    // {"tool", "get", "x"} passes {"x"}.
    if (c.name == name) return c.run(args.subspan(2));
  }
  err << tool << ": unknown command '" << printable(name) << "'\n" << usage;
  return 2;
}

}  // namespace qvn::tool
