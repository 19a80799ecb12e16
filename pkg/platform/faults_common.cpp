// The parts of fault handling that are the same on every platform.
#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/faults.h"
#include "platform/faults_internal.h"

namespace qvn::platform {

namespace {

std::atomic<FaultHandler> installedHandler{nullptr};
std::atomic<bool> handling{false};
thread_local bool handlingOnThisThread = false;

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// An exception that nobody catches reaches here before the stack is unwound,
// so the trace still shows where it was thrown.
[[noreturn]] void onTerminate() {
  std::string description = "terminate called without an active exception";
  if (std::exception_ptr e = std::current_exception()) description = describeException(e);
  reportFault(description, captureStackTrace());
}

}  // namespace

std::string describeException(const std::exception_ptr& e) {
  // Inside a handler the runtime's current exception is e.
  const auto typeName = [] {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? demangle(type->name()) : std::string("unknown exception");
  };
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return typeName() + ": " + ex.what();
  } catch (...) {
    return typeName();
  }
}

void installFaultHandlers(FaultHandler handler) {
  installedHandler.store(handler);
  std::set_terminate(onTerminate);
  installHardwareFaultHandler();
}

void reportFault(const std::string& description, const std::string& stackTrace) {
  // A second fault while the first is being handled (on this thread or
  // another) must not write a second entry or show a second message.
  if (handlingOnThisThread) terminateProcess(0);
  if (handling.exchange(true)) waitForFaultHandling();
  handlingOnThisThread = true;
  if (FaultHandler handler = installedHandler.load()) handler(description, stackTrace);
  terminateProcess(0);
}

}  // namespace qvn::platform
