// The command codes of the exchanges the dev login service answers: the
// names the launcher's client uses.
#pragma once

#include "modernqvn/protocol/codes.h"

namespace qvn::devlogin {
using namespace qvn::command;
}  // namespace qvn::devlogin
