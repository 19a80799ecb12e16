// The update server the launcher patches from.
#pragma once

#include <string>
#include <string_view>

namespace qvn {

// The configured base URL, or the built-in update server when none is
// configured, without trailing slashes (paths are appended with their own).
[[nodiscard]] std::string effectiveUpdateURL(std::string_view configured);

}  // namespace qvn
