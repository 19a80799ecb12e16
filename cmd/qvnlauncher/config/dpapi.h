// Data protection bound to the current user: the remember token is readable
// only by the user (and, on Windows, on the machine) that protected it.
// Windows uses DPAPI; elsewhere a secret box under a per-user key file takes
// its place, and neither reads the other's output.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn {

// The protected form of data; "empty data" for empty input.
[[nodiscard]] Result<std::string> dpapiEncrypt(std::string_view data);

// The data back from its protected form; "empty data" for empty input, an
// error for damaged input or input protected for another user or key.
[[nodiscard]] Result<std::string> dpapiDecrypt(std::string_view data);

}  // namespace qvn
