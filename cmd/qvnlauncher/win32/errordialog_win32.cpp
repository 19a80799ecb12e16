#include <windows.h>

#include "errordialog.h"
#include "platform/win32/wide.h"

namespace qvn {

// The system message box until the launcher's own stand-alone error window exists.
void showStandaloneError(std::string_view message, std::string_view) {
  MessageBoxW(nullptr, win32::widen(message).c_str(), L"Quorvane", MB_ICONERROR);
}

}  // namespace qvn
