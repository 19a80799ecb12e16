#include "platform/mci.h"

namespace qvn::platform {

// MCIERR_UNRECOGNIZED_COMMAND: there is nothing to receive the command.
Status sendMciCommand(const std::string& command) { return fail(mciError(261, command)); }

}  // namespace qvn::platform
