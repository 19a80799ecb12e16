// The display's DPI as Windows reports it to a per-monitor aware program.
#pragma once

#include <cstdint>

namespace qvn::win32 {

// The DPI of the window's monitor (an HWND), or with no window of the primary
// monitor, where the launcher opens. Windows 10 1607 and later answer for the
// window itself, 8.1 and later for a monitor; before that every monitor has
// the system's DPI. Looked up at run time, so the program starts on them all.
uint32_t displayDPI(void* hwnd);

}  // namespace qvn::win32
