// A media control interface that records every command string and fails the
// commands a test names, with MCI's error text.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/mci.h"

namespace qvn {

class fakeMci {
 public:
  platform::mciSender sender() {
    return [this](const std::string& command) -> Status {
      commands.push_back(command);
      for (const auto& [prefix, code] : failing) {
        if (command.starts_with(prefix)) return fail(platform::mciError(code, command));
      }
      return {};
    };
  }

  std::vector<std::string> commands;
  std::map<std::string, int> failing;  // command prefix -> MCI error number
};

}  // namespace qvn
