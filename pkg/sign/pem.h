// PEM blocks: base64 between "-----BEGIN label-----" and "-----END label-----".
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn::sign {

// The bytes of the first block with this label. Standard base64 with its
// padding; line breaks and blanks are passed over, anything else is an error.
[[nodiscard]] Result<std::string> readPem(std::string_view text, std::string_view label);

}  // namespace qvn::sign
