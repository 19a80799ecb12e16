// The update server the launcher patches from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ecdsa.h"

namespace qvn {

// The configured base URL, or the built-in update server when none is
// configured, without trailing slashes (paths are appended with their own).
[[nodiscard]] std::string effectiveUpdateURL(std::string_view configured);

// The publisher's key built into the program (QVN_UPDATE_PUBLIC_KEY), or
// none for an unsigned channel.
[[nodiscard]] std::optional<platform::ecPublicKey> builtInPublicKey();

}  // namespace qvn
