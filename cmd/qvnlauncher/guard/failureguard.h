// The failure guards: an unexpected fault on the main thread becomes a crash
// log entry and the E:12 message, then the process ends; a fault in a
// background task becomes a description its owner reports.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qvn {

inline constexpr char kUnexpectedErrorMessage[] =
    "The launcher encountered an unexpected error.\n\nPlease check logs/launcher_crash.log for details.";
inline constexpr char kUnexpectedErrorCode[] = "E:12";
inline constexpr size_t kMaxStackTraceBytes = 4096;

using showErrorFn = void (*)(std::string_view message, std::string_view code);

// Arms the main thread's guard: exceptions nothing catches, std::terminate and
// hardware faults are written to the crash log, show is called with E:12 and
// the process ends with status 0.
void armFailureGuard(showErrorFn show);

// For a callback that must not let an exception through (the window
// procedure): hands the exception being handled to the guard.
[[noreturn]] void failWithCurrentException();

// Runs a background task's body; returns the description of an exception
// that escaped it, or nothing when it ended normally.
std::optional<std::string> runGuarded(const std::function<void()>& body);

}  // namespace qvn
