// What each of the project's command-line tools does before a command of its
// own runs: the usage when no command is given, --help, --version, and an
// unknown command.
#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace qvn::tool {

struct command {
  std::string_view name;
  // Runs the command with the arguments after its name; the exit status.
  std::function<int(std::span<const std::string> args)> run;
};

// "qvnctl 1.4.2 (commit 1a2b3c4, build 57)": the tool's name and the build
// texts the crash log also carries.
std::string versionLine(std::string_view tool);

// The tool's whole command line, args[0] the program. No command: the usage on
// err, status 2. "--help", "-h" or "help": the usage on out, 0. "--version":
// the version line on out, 0. One of commands: what it returns. Anything else:
// "TOOL: unknown command 'NAME'" and the usage on err, 2.
int dispatch(std::string_view tool, std::string_view usage, std::span<const command> commands,
             std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace qvn::tool
