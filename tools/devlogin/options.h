// The command line of qvn-devlogin.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "config.h"

namespace qvn::devlogin {

inline constexpr char kUsage[] =
    "usage: qvn-devlogin --data FILE [--port N] [--raw] [--retransmit-ms MS] [--max-sends N]\n"
    "                    [--silent] [--drop-first N] [--garbage N] [--wrong-port-first]\n"
    "                    [--delay-ms MS] [--refuse-login CODE] [--log FILE]\n";

// The arguments after the program's name. --data is required.
Result<devloginConfig> parseOptions(const std::vector<std::string>& args);

}  // namespace qvn::devlogin
