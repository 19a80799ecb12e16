/*
 * Holds the process's one observer and passes file events to it.
 */
#include "platform/fileevents.h"

#include <atomic>

namespace qvn::platform {

namespace {
std::atomic<fileEventObserver> observer{nullptr};
}

void observeFileEvents(fileEventObserver o) { observer.store(o, std::memory_order_release); }

void noteFileEvent(const fileEvent& event) {
  // Loaded once, so a concurrent reset cannot null it between test and call.
  if (const fileEventObserver o = observer.load(std::memory_order_acquire); o != nullptr) o(event);
}

}  // namespace qvn::platform
