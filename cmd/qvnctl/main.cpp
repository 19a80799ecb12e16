// qvnctl: the launcher's work without its window, for operators, support and scripts.
#include <iostream>
#include <span>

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
    "  preview --out FRAME.png    draw the launcher's frame to a PNG file\n"
    "          [--skin-dir DIR] [--progress F] [--status TEXT] [--enabled]\n"
    "          [--hover NAME] [--pressed NAME] [--muted] [--error TEXT | --notice TEXT]\n";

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
  if (args[1] == "preview") return qvn::ctl::previewCommand(rest, std::cout, std::cerr);
  std::cerr << "qvnctl: unknown command '" << args[1] << "'\n" << kUsage;
  return 2;
}
