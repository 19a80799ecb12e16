// The update server the launcher patches from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "patch/release.h"

namespace qvn {

// The configured base URL, or the built-in update server when none is
// configured, without trailing slashes (paths are appended with their own).
[[nodiscard]] std::string effectiveUpdateURL(std::string_view configured);

// The publisher's keys built into the program (QVN_UPDATE_PUBLIC_KEY: a
// primary and maybe a backup), or none for an unsigned channel.
[[nodiscard]] publisherKeys builtInPublicKeys();

}  // namespace qvn
