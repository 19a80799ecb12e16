/*
 * Routes main thread faults to one handler that logs, shows a message and ends the process;
 * runGuarded instead hands a description back to its caller, and the process goes on.
 */
#include "guard/failureguard.h"

#include <atomic>
#include <exception>

#include "guard/crashlog.h"
#include "platform/faults.h"

namespace qvn {

namespace {

std::atomic<showErrorFn> showError{nullptr};

void onMainThreadFault(const std::string& description, const std::string& stackTrace) {
  writeCrashLog(description, std::string_view(stackTrace).substr(0, kMaxStackTraceBytes));
  if (showErrorFn show = showError.load()) show(kUnexpectedErrorMessage, kUnexpectedErrorCode);
  platform::terminateProcess(0);
}

}  // namespace

void armFailureGuard(showErrorFn show) {
  // Stored before the handlers go in, so that a fault right after arming already finds the
  // function to show it.
  showError.store(show);
  platform::installFaultHandlers(onMainThreadFault);
}

void failWithCurrentException() {
  platform::reportFault(platform::describeException(std::current_exception()), platform::captureStackTrace());
}

std::optional<std::string> runGuarded(const std::function<void()>& body) {
  try {
    body();
    return std::nullopt;
  } catch (...) {
    return platform::describeException(std::current_exception());
  }
}

}  // namespace qvn
