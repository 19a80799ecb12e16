#include "platform/process.h"

namespace qvn::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace qvn::platform
