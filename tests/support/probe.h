// process_probe (tests/probe): a program the tests start in place of the game
// client or the launcher, which writes where it ran and what it was given.
#pragma once

#include <cstdlib>
#include <string>

namespace qvn::test {

#ifdef _WIN32
inline constexpr char kProbe[] = "process_probe.exe";
#else
inline constexpr char kProbe[] = "process_probe";
#endif

// Where the probes started from now on write their report (QVN_PROBE_OUT);
// empty: nowhere. Under Wine every case shares one process, so a case that
// sets it clears it again.
inline void setProbeOutput(const std::string& path) {
#ifdef _WIN32
  _putenv_s("QVN_PROBE_OUT", path.c_str());
#else
  if (path.empty()) {
    unsetenv("QVN_PROBE_OUT");
  } else {
    setenv("QVN_PROBE_OUT", path.c_str(), 1);
  }
#endif
}

}  // namespace qvn::test
