// The publisher's private key file as publish will use it.
#pragma once

#include <string>

#include "base/error.h"

namespace qvn::ctl {

// A key file that the group or others may read is refused, with the command
// that makes it the owner's alone. Windows files take their folder's rights:
// nothing to check there.
[[nodiscard]] Status checkPrivateKeyMode(const std::string& keyFile);

}  // namespace qvn::ctl
