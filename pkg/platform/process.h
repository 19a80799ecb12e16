// The running process.
#pragma once

#include <string>
#include <vector>

namespace qvn::platform {

// The program's arguments as UTF-8, the program name first. On Windows they
// are taken from the UTF-16 command line; argv is used natively.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace qvn::platform
