// PEM blocks: base64 between "-----BEGIN label-----" and "-----END label-----".
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn::platform {

// The bytes of the first block with this label. Standard base64 with its
// padding; line breaks and blanks are passed over, anything else is an error.
[[nodiscard]] Result<std::string> readPem(std::string_view text, std::string_view label);

// One block as openssl writes it: base64 in lines of 64, each line ended.
[[nodiscard]] std::string writePem(std::string_view label, std::string_view bytes);

}  // namespace qvn::platform
