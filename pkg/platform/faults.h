// Catching the faults nothing else handles: C++ exceptions that reach
// std::terminate, and hardware faults (access violation, divide by zero,
// stack overflow; signals natively).
#pragma once

#include <exception>
#include <string>

namespace qvn::platform {

// Called once, for the first fault of the process, with the fault's
// description and the faulting thread's stack trace (possibly empty). It must
// not return; if it does, the process ends.
using FaultHandler = void (*)(const std::string& description, const std::string& stackTrace);

// Installs the terminate handler and the hardware-fault handler of the process.
void installFaultHandlers(FaultHandler handler);

// Hands a fault caught elsewhere (a callback that must not let an exception
// through) to the installed handler. Never returns.
[[noreturn]] void reportFault(const std::string& description, const std::string& stackTrace);

// The calling thread's stack, one frame a line, from the caller outward.
std::string captureStackTrace();

// "type: what()" for an exception, as the crash log shows it.
std::string describeException(const std::exception_ptr& e);

// Ends the process at once with the status, running no clean-up.
[[noreturn]] void terminateProcess(int status);

}  // namespace qvn::platform
