// The texts both HTTP clients give the failures a caller may tell apart.
#pragma once

#include <string_view>

namespace qvn::platform {

// Connecting, or a wait for the headers or the body, took longer than the
// client's stall limit.
inline constexpr std::string_view kHttpTimedOut = "time limit exceeded";
// The response's headers passed kMaxResponseHeaderBytes.
inline constexpr std::string_view kHttpHeadersTooLarge = "response headers too large";
// The request's httpCancel was cancelled before or while it ran.
inline constexpr std::string_view kHttpCancelled = "request cancelled";

}  // namespace qvn::platform
