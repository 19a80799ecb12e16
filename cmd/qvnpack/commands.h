// qvnpack's commands, for the people who build the game's data packs. Each
// takes the arguments after its name and returns the process exit code: 0
// done, 1 failed, 2 a usage error.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace qvn::packtool {

// qvnpack list PACK [-key]
int listCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// qvnpack extract PACK [NAME...] -o DIR [-key]
int extractCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// qvnpack create DIR -o PACK [-key]
int createCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// The whole program: args[0] is the program's name.
int qvnpackMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace qvn::packtool
