// Faults on purpose under the launcher's failure guard, for the guard's tests:
//   fault_probe null|divzero|throw|deepthrow|callback|terminate|stackoverflow|none
// The guard's message goes to shown.txt beside the executable instead of a window.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/path.h"
#include "guard/failureguard.h"
#include "modernqvn/protocol/decoder.h"
#include "platform/files.h"

namespace {

void recordShown(std::string_view message, std::string_view code) {
  const auto exe = qvn::platform::executablePath();
  if (!exe) return;
  auto file = qvn::platform::openFile(qvn::path::join(qvn::path::directoryOf(*exe), "shown.txt"),
                                      qvn::platform::OpenMode::createTruncate);
  if (file) (void)file->write(std::string(code) + "\n" + std::string(message));
}

volatile int* volatile nullTarget = nullptr;
volatile int zero = 0;

__attribute__((noinline, no_sanitize("undefined"))) void writeThroughNull() { *nullTarget = 42; }

__attribute__((noinline, no_sanitize("undefined"))) int divideByZero() { return 100 / zero; }

__attribute__((noinline)) void throwFromDeepInside() { throw std::runtime_error("probe fault"); }

// A fault a hundred frames down: a stack trace longer than the log keeps.
__attribute__((noinline)) int throwFromDepth(int depth) {
  if (depth == 0) throw std::runtime_error("deep probe fault");
  volatile int keep = depth;
  return throwFromDepth(depth - 1) + keep;
}

// How a window callback hands over an exception it must not let through.
__attribute__((noinline)) void faultInsideCallback() {
  try {
    throwFromDeepInside();
  } catch (...) {
    qvn::failWithCurrentException();
  }
}

// Unbounded on purpose.
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int recurseForever(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return recurseForever(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  qvn::protocol::InstallCommandTable();
  qvn::armFailureGuard(recordShown);
  const std::string kind = argc > 1 ? argv[1] : "none";
  if (kind == "null") writeThroughNull();
  if (kind == "divzero") return divideByZero();
  if (kind == "throw") throwFromDeepInside();
  if (kind == "deepthrow") return throwFromDepth(100);
  if (kind == "callback") faultInsideCallback();
  if (kind == "terminate") std::terminate();
  if (kind == "stackoverflow") return recurseForever(0);
  return 3;
}
