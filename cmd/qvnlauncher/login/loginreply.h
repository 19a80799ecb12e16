// The login service's answer to both logins, read without the client around
// it, so that any bytes can be tried against it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"

namespace qvn {

// The remember token of a success reply, empty when the reply carries none;
// a refusal's text, or "invalid login response".
Result<std::string> loginReplyToken(std::span<const uint8_t> data);

}  // namespace qvn
