// qvnctl's commands. Each takes the arguments after its name and returns the
// process exit code.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace qvn::ctl {

// qvnctl config DATA_DIR [--save]
int configCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// qvnctl manifest DIR: the manifest of every regular file under DIR.
int manifestCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// qvnctl preview --out FRAME.png [options]
int previewCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace qvn::ctl
