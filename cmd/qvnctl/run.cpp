#include <cstdio>
#include <string_view>

#include "commands.h"
#include "dispatch.h"
#include "guard/crashlog.h"
#include "guard/failureguard.h"
#include "platform/faults.h"
#include "printable.h"

namespace qvn::ctl {

namespace {

constexpr char kUsage[] =
    "usage: qvnctl COMMAND [ARGS]\n"
    "       qvnctl COMMAND --help | --help | --version\n"
    "\n"
    "commands:\n"
    "  config DATA_DIR [--save]   print the configuration the launcher would use;\n"
    "                             --save rewrites general.cfg from it\n"
    "  keygen KEY.pem [--encrypt | --passphrase-file FILE]\n"
    "                             make the publisher's key pair (KEY.pem, KEY.pub.pem)\n"
    "  login HOST PORT USER [--token]\n"
    "                             log in (password or saved token on the first line of\n"
    "                             standard input); print the token, servers and characters\n"
    "  manifest DIR               print the manifest of the files under DIR\n"
    "  patch INSTALL_DIR [--url URL] [--public-key PUB.pem]\n"
    "                             bring a game folder up to date, as the launcher does\n"
    "  ping HOST PORT             print online or offline for a login service\n"
    "  publish GAME_DIR OUT_DIR --release N [--sign KEY.pem] [--mirror URL]...\n"
    "                             write what an update server serves for a game folder\n"
    "  verify OUT_DIR [--public-key PUB.pem]... [--url URL]... [--deep]\n"
    "                             check a published tree, and the servers that serve it\n"
    "  preview --out FRAME.png    draw the launcher's frame to a PNG file\n"
    "          [--skin-dir DIR] [--progress F] [--status TEXT] [--enabled]\n"
    "          [--hover NAME] [--pressed NAME] [--muted] [--error TEXT | --notice TEXT]\n"
    "\n"
    "Options may come anywhere among a command's arguments; \"--\" ends them.\n";

// A fault nothing handles (an access violation inside a system library, an
// exception that escapes) ends qvnctl at once with a message and a crash log
// entry, as it does the launcher: never a hang in a debugger, nor a dialog
// that a script cannot answer.
void onFault(const std::string& description, const std::string& stackTrace) {
  writeCrashLog(description, std::string_view(stackTrace).substr(0, kMaxStackTraceBytes));
  std::fprintf(stderr, "qvnctl: unexpected fault: %s\n", tool::printable(description).c_str());
  std::fflush(stderr);
  platform::terminateProcess(1);
}

}  // namespace

void armQvnctlFailureGuard() { platform::installFaultHandlers(onFault); }

int runQvnctl(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err) {
  const tool::command commands[] = {
      {"config", [&](auto rest) { return configCommand(rest, out, err); }},
      {"manifest", [&](auto rest) { return manifestCommand(rest, out, err); }},
      {"patch", [&](auto rest) { return patchCommand(rest, out, err); }},
      {"publish", [&](auto rest) { return publishCommand(rest, out, err); }},
      {"ping", [&](auto rest) { return pingCommand(rest, out, err); }},
      {"login", [&](auto rest) { return loginCommand(rest, in, out, err); }},
      {"preview", [&](auto rest) { return previewCommand(rest, out, err); }},
      {"keygen", [&](auto rest) { return keygenCommand(rest, out, err); }},
      {"verify", [&](auto rest) { return verifyCommand(rest, out, err); }},
  };
  return tool::dispatch("qvnctl", kUsage, commands, args, out, err);
}

}  // namespace qvn::ctl
