/*
 * Hands one MCI command string to Windows and turns a nonzero return code into an error built with
 * the command.
 */
#include <windows.h>

#include <mmsystem.h>

#include "platform/mci.h"
#include "platform/win32/wide.h"

namespace qvn::platform {

Status sendMciCommand(const std::string& command) {
  const MCIERROR rc = mciSendStringW(win32::widen(command).c_str(), nullptr, 0, nullptr);
  if (rc != 0) return fail(mciError(static_cast<int>(rc), command));
  return {};
}

}  // namespace qvn::platform
