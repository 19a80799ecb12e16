/*
 * Puts a failed media command and its code into one error text.
 */
#include "platform/mci.h"

namespace qvn::platform {

Error mciError(int code, const std::string& command) {
  return Error("MCI error " + std::to_string(code) + " for: " + command);
}

}  // namespace qvn::platform
