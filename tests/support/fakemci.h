// A media control interface that records every command string and fails the
// commands a test names, with MCI's error text. It may hold back the commands
// that begin with a given text until the test lets them go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/mci.h"

namespace qvn {

class fakeMci {
 public:
  platform::mciSender sender() {
    return [this](const std::string& command) -> Status {
      // A held command is recorded once it is let go, as it then completes.
      if (block && command.starts_with(*block)) waitForRelease();
      std::lock_guard lock(mu_);
      commands.push_back(command);
      threads.push_back(std::this_thread::get_id());
      for (const auto& [prefix, code] : failing) {
        if (command.starts_with(prefix)) return fail(platform::mciError(code, command));
      }
      return {};
    };
  }

  // The commands so far, from any thread.
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mu_);
    return commands;
  }
  // Waits until a command is held (30 s at most); false when none came.
  bool waitUntilHeld() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return held_; });
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

  // Read these directly only while no other thread sends.
  std::vector<std::string> commands;
  std::vector<std::thread::id> threads;  // the thread of each command
  std::map<std::string, int> failing;    // command prefix -> MCI error number
  std::optional<std::string> block;      // set before the first command
  bool heldTooLong = false;              // a held command was let go after 30 s

 private:
  void waitForRelease() {
    std::unique_lock lock(mu_);
    held_ = true;
    cv_.notify_all();
    heldTooLong = !cv_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  bool released_ = false;
};

}  // namespace qvn
