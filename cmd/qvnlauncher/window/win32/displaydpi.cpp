/*
 * Tries three sources in turn, the window's own DPI, its monitor's and the screen device
 * context's, moving on when a function is absent or its call fails, and ends at 96 so the result
 * is never zero.
 */
#include "window/win32/displaydpi.h"

#include <windows.h>

#include "ui/win32/screendc.h"

namespace qvn::win32 {

namespace {

using getDpiForWindowFn = UINT(WINAPI*)(HWND);
// MDT_EFFECTIVE_DPI (0): the DPI the user's scale setting asks for.
using getDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

// Null when the library or the function is absent. A library loaded here is never freed, so the
// pointers displayDPI keeps stay valid.
template <class F>
F systemFunction(const wchar_t* library, const char* name) {
  // shcore.dll is not loaded by the program itself: from the system folder only.
  HMODULE module = GetModuleHandleW(library);
  if (module == nullptr) module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

uint32_t displayDPI(void* hwnd) {
  const auto window = static_cast<HWND>(hwnd);
  if (window != nullptr) {
    // Looked up on the first call with a window and kept, null included, so a system without the
    // function is not searched again.
    static const auto forWindow = systemFunction<getDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
    if (forWindow != nullptr) {
      if (const UINT dpi = forWindow(window); dpi != 0) return dpi;
    }
  }
  static const auto forMonitor = systemFunction<getDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  if (forMonitor != nullptr) {
    const HMONITOR monitor = window != nullptr ? MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY)
                                               : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    UINT x = 0, y = 0;
    if (SUCCEEDED(forMonitor(monitor, 0, &x, &y)) && x != 0) return x;
  }
  const screenDC screen;
  const int dpi = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
  return dpi > 0 ? static_cast<uint32_t>(dpi) : 96;
}

}  // namespace qvn::win32
