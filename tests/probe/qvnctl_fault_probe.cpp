// Faults on purpose on a thread of its own under qvnctl's failure guard, as
// a system library's worker thread may: qvnctl_fault_probe
// Standard error goes to stderr.txt beside the executable.
#include <cstdio>
#include <thread>

#include "base/path.h"
#include "commands.h"
#include "platform/files.h"

namespace {

volatile int* volatile nullTarget = nullptr;

__attribute__((noinline, no_sanitize("undefined"))) void writeThroughNull() { *nullTarget = 42; }

}  // namespace

int main() {
  const auto exe = qvn::platform::executablePath();
  if (!exe) return 3;
  if (std::freopen(qvn::path::join(qvn::path::directoryOf(*exe), "stderr.txt").c_str(), "w", stderr) == nullptr) {
    return 3;
  }
  qvn::ctl::armQvnctlFailureGuard();
  std::thread(writeThroughNull).join();
  return 3;
}
