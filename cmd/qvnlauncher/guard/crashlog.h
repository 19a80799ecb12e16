// The crash log: logs/launcher_crash.log beside the executable, one entry per
// fault caught by a failure guard. Append-only; never fails.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qvn {

struct buildTexts {
  std::string version;
  std::string commit;
  std::string build;
};

// The texts this executable was built with ("dev", "unknown", "unknown" unset).
const buildTexts& launcherBuildTexts();

// "2031-02-03 09:07:05Z"
std::string crashLogTime(std::chrono::system_clock::time_point t);

// Appends an entry to logs/launcher_crash.log in the executable's folder (the
// current folder when that cannot be found). An empty stack trace leaves the
// stack block out.
void writeCrashLog(std::string_view errorText, std::string_view stackTrace);

// The same into installDir's log, at the given time and with the given texts.
void writeCrashLogTo(const std::string& installDir, std::chrono::system_clock::time_point now,
                     const buildTexts& texts, std::string_view errorText, std::string_view stackTrace);

}  // namespace qvn
