// qvnctl: the launcher's work without its window, for operators, support and scripts.
#include <iostream>
#include <span>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "commands.h"
#include "modernqvn/protocol/decoder.h"
#include "platform/process.h"

namespace {

constexpr char kUsage[] =
    "usage: qvnctl COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  config DATA_DIR [--save]   print the configuration the launcher would use;\n"
    "                             --save rewrites general.cfg from it\n"
    "  login HOST PORT USER [--token]\n"
    "                             log in (password or saved token on the first line of\n"
    "                             standard input); print the token, servers and characters\n"
    "  manifest DIR               print the manifest of the files under DIR\n"
    "  patch INSTALL_DIR [--url URL]\n"
    "                             bring a game folder up to date, as the launcher does\n"
    "  ping HOST PORT             print online or offline for a login service\n"
    "  preview --out FRAME.png    draw the launcher's frame to a PNG file\n"
    "          [--skin-dir DIR] [--progress F] [--status TEXT] [--enabled]\n"
    "          [--hover NAME] [--pressed NAME] [--muted] [--error TEXT | --notice TEXT]\n";

// Output that is a file format: no carriage return before each line feed.
void binaryStandardOutput() {
#ifdef _WIN32
  std::cout.flush();
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  qvn::protocol::InstallCommandTable();
  const auto args = qvn::platform::commandLineArguments(argc, argv);
  if (args.size() < 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::span<const std::string> rest(args.begin() + 2, args.end());
  if (args[1] == "config") return qvn::ctl::configCommand(rest, std::cout, std::cerr);
  if (args[1] == "manifest") {
    binaryStandardOutput();
    return qvn::ctl::manifestCommand(rest, std::cout, std::cerr);
  }
  if (args[1] == "patch") return qvn::ctl::patchCommand(rest, std::cout, std::cerr);
  if (args[1] == "ping") return qvn::ctl::pingCommand(rest, std::cout, std::cerr);
  if (args[1] == "login") return qvn::ctl::loginCommand(rest, std::cin, std::cout, std::cerr);
  if (args[1] == "preview") return qvn::ctl::previewCommand(rest, std::cout, std::cerr);
  std::cerr << "qvnctl: unknown command '" << args[1] << "'\n" << kUsage;
  return 2;
}
