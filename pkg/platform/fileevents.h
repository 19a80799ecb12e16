// The platform's file calls report to the observer of observeFileEvents here.
#pragma once

#include "platform/files.h"

namespace qvn::platform {

void noteFileEvent(const fileEvent& event);

}  // namespace qvn::platform
