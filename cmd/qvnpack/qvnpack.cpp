/*
 * Names the tool's commands and passes the arguments to the shared dispatcher, whose result
 * becomes the exit code. The commands do the work and write to the two streams given here, so a
 * caller can capture their output.
 */
#include "commands.h"
#include "dispatch.h"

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
  // The lambdas give the three functions one shape by binding out and err. They hold references,
  // so the table must not outlive this call. A new command needs a line here and one in kUsage.
  const tool::command commands[] = {
      {"list", [&](auto rest) { return listCommand(rest, out, err); }},
      {"extract", [&](auto rest) { return extractCommand(rest, out, err); }},
      {"create", [&](auto rest) { return createCommand(rest, out, err); }},
  };
  return tool::dispatch("qvnpack", kUsage, commands, args, out, err);
}

}  // namespace qvn::packtool
