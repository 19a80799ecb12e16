// process_probe (tests/probe): a program the tests start in place of the game
// client or the launcher, which writes where it ran and what it was given.
// The test client writes its report the same way: whole, under its final name.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/files.h"
#include "testsupport.h"

namespace qvn::test {

#ifdef _WIN32
inline constexpr char kProbe[] = "process_probe.exe";
#else
inline constexpr char kProbe[] = "process_probe";
#endif

// Sets the variable for the programs started from now on; empty: unsets it.
// Under Wine every case shares one process, so a case that sets one clears
// it again.
inline void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
#endif
}

// Where the probes started from now on write their report (QVN_PROBE_OUT);
// empty: nowhere.
inline void setProbeOutput(const std::string& path) { setEnvironment("QVN_PROBE_OUT", path); }

// A started program's report, once it is there; empty when it never came.
inline std::string waitForReport(const std::string& path) {
  // Only a program that never runs waits this out.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!platform::fileStatus(path) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return platform::fileStatus(path) ? readFile(path) : std::string();
}

}  // namespace qvn::test
