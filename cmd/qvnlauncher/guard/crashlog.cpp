/*
 * Turns a fault into one block of labelled lines appended to a log file. writeCrashLog gathers the
 * folder, the time and the build texts and hands them to writeCrashLogTo, which takes them as
 * arguments and so depends on neither the clock nor the running executable's place.
 */
#include "guard/crashlog.h"

#include <cstdio>

#include "base/path.h"
#include "platform/files.h"
#include "qvn_buildinfo.h"

namespace qvn {

const buildTexts& launcherBuildTexts() {
  // Built on the first call and kept, so the returned reference stays valid for later callers.
  static const buildTexts texts{QVN_BUILD_VERSION, QVN_BUILD_COMMIT, QVN_BUILD_BUILD};
  return texts;
}

std::string crashLogTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Rounded down to whole seconds and then to days, so the remainder is a time of day, for times
  // before 1970 too: 09:07:05.9 is written as 09:07:05.
  const auto secs = floor<seconds>(t);
  const auto day = floor<days>(secs);
  const year_month_day date{day};
  const hh_mm_ss time{secs - day};
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u %02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return out;
}

void writeCrashLogTo(const std::string& installDir, std::chrono::system_clock::time_point now,
                     const buildTexts& texts, std::string_view errorText, std::string_view stackTrace) {
  const std::string logsDir = path::join(installDir, "logs");
  // The crash log has nowhere to report its own failures: the open below ends it.
  (void)platform::makeDirectories(logsDir, 0755);
  auto file = platform::openFile(path::join(logsDir, "launcher_crash.log"), platform::OpenMode::append, 0644);
  if (!file) return;
  // One append per line: the two guards may write at the same moment.
  const auto line = [&](std::string_view label, std::string_view value) {
    std::string l;
    l.reserve(label.size() + value.size() + 1);
    l.append(label).append(value).push_back('\n');
    (void)file->write(l);
  };
  line("=== CRASH ===", "");
  line("Time:    ", crashLogTime(now));
  line("Version: ", texts.version);
  line("Commit:  ", texts.commit);
  line("Build:   ", texts.build);
  line("Error:   ", errorText);
  // The label carries its own line feeds: a blank line, the heading, then the trace from a new
  // line.
  if (!stackTrace.empty()) line("\nStack trace:\n", stackTrace);
  line("", "");
}

void writeCrashLog(std::string_view errorText, std::string_view stackTrace) {
  const auto exe = platform::executablePath();
  const std::string installDir = exe ? path::directoryOf(*exe) : ".";
  writeCrashLogTo(installDir, std::chrono::system_clock::now(), launcherBuildTexts(), errorText, stackTrace);
}

}  // namespace qvn
