// qvnpack list: the entries of a pack, one line each: size and name.
#include <cstdio>

#include "assets/pack/reader.h"
#include "commands.h"
#include "base/cmdline.h"
#include "printable.h"
#include "qvn_settings.h"

namespace qvn::packtool {

namespace {

constexpr char kUsage[] =
    "usage: qvnpack list PACK [-key]\n"
    "\n"
    "Prints one line per entry of PACK, in the order of its central directory: the\n"
    "entry's uncompressed size, two spaces and its name (control characters escaped).\n"
    "PACK may be a plain pack, a standard zip archive, or with -key a pack scrambled\n"
    "with the built-in key.\n";

// No "-o" here: the listing goes to out, and both spellings of the flag are looked up as "-key".
constexpr option kOptions[] = {{"-key"}, {"--key", false, "-key"}};

}  // namespace

int listCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const auto cl = parseCommandLine(args, kOptions);
  if (cl && cl->help) {
    out << kUsage;
    return 0;
  }
  // The operand count is tested before operands[0] is touched, and a failed parse before either.
  if (!cl || cl->operands.size() != 1 || cl->operands[0].empty()) {
    err << "qvnpack list: " << (!cl ? cl.error().text() : "one PACK expected") << "\n" << kUsage;
    return 2;
  }
  const std::string& packPath = cl->operands[0];
  auto reader = cl->has("-key") ? pack::OpenWithKey(packPath, settings::kPackKey) : pack::Open(packPath);
  if (!reader) {
    err << "qvnpack list: " << tool::printable(packPath) << ": " << tool::printable(reader.error().text()) << '\n';
    return 1;
  }
  for (const pack::zipEntry& e : reader->Files()) {
    char size[24];
    // Twelve columns is a minimum width: 1234 gets eight spaces before it, and a longer number
    // pushes its name to the right. The longest 64-bit value has 20 digits, which with the final
    // zero fits the 24 bytes.
    std::snprintf(size, sizeof size, "%12llu", static_cast<unsigned long long>(e.uncompressedSize));
    // Escaping the name keeps the promise of one line per entry even when a name holds a newline.
    out << size << "  " << tool::printable(e.name) << '\n';
  }
  (void)reader->Close();  // it only read: nothing to lose
  return 0;
}

}  // namespace qvn::packtool
