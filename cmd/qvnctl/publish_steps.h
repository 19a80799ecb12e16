// qvnctl publish with a way in for the tests that stop it part way, as a
// kill, a full disk or a signature that cannot be written would.
#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn::ctl {

// Called before each step that changes the served tree: "files" (the new
// files take their places), "signature", then "manifest". A failure ends
// publish there as that step's own failure would.
using publishStepCheck = std::function<Status(std::string_view step)>;

int publishCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                   const publishStepCheck& beforeStep);

}  // namespace qvn::ctl
