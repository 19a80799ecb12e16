// A transfer rate on the command line, in curl's --limit-rate form.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace qvn::ctl {

// "500K", "2M", "1G" (units of 1024, either case) or plain bytes, per
// second; 0 for no limit.
[[nodiscard]] Result<int64_t> parseRate(std::string_view text);

}  // namespace qvn::ctl
