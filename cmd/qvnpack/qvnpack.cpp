#include <string_view>

#include "commands.h"
#include "qvn_buildinfo.h"

namespace qvn::packtool {

namespace {

constexpr char kUsage[] =
    "usage: qvnpack COMMAND [ARGS]\n"
    "\n"
    "Reads and writes the game's data packs: plain packs, packs scrambled with the\n"
    "built-in key, and standard zip archives.\n"
    "\n"
    "commands:\n"
    "  list PACK [-key]                    list the entries: size and name\n"
    "  extract PACK [NAME...] -o DIR [-key]\n"
    "                                      write the entries (or the named ones) under DIR\n"
    "  create DIR -o PACK [-key]           make a pack of the files under DIR\n"
    "\n"
    "-key reads or writes a scrambled pack with the built-in key. Options may come\n"
    "anywhere among the arguments. 'qvnpack COMMAND --help' describes a command;\n"
    "'qvnpack --version' prints the version.\n";

}  // namespace

int qvnpackMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2) {
    err << kUsage;
    return 2;
  }
  const std::string_view command = args[1];
  const std::span<const std::string> rest = args.subspan(2);
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsage;
    return 0;
  }
  if (command == "--version") {
    out << "qvnpack " << QVN_BUILD_VERSION << " (" << QVN_BUILD_COMMIT << ")\n";
    return 0;
  }
  if (command == "list") return listCommand(rest, out, err);
  if (command == "extract") return extractCommand(rest, out, err);
  if (command == "create") return createCommand(rest, out, err);
  err << "qvnpack: unknown command '" << command << "'\n" << kUsage;
  return 2;
}

}  // namespace qvn::packtool
