// The media control interface, driven by command strings (mciSendStringW on
// Windows). MCI keeps its devices per process, but a device that plays
// through a media graph is tied to the thread that opened it: the launcher
// sends every command from its window's thread.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"

namespace qvn::platform {

// Sends one command without a return buffer; a failure reads
// "MCI error N for: COMMAND".
using mciSender = std::function<Status(const std::string& command)>;

Error mciError(int code, const std::string& command);

// The system's MCI. Natively there is none: every command fails.
Status sendMciCommand(const std::string& command);

}  // namespace qvn::platform
