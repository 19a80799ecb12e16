// Platform hooks of the fault handling, implemented once per platform.
#pragma once

namespace qvn::platform {

// Installs the handler of hardware faults (signals, or the unhandled-exception filter).
void installHardwareFaultHandler();

// Called by a second faulting thread: waits for the first fault's handling to
// end the process.
[[noreturn]] void waitForFaultHandling();

}  // namespace qvn::platform
