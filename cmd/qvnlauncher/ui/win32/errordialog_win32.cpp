// The stand-alone error window: a small popup of its own with its own message
// loop, drawn like the in-window dialog. Falls back to the system message box.
#include <windows.h>

#include <utility>

#include "ui/errordialog.h"
#include "guard/failureguard.h"
#include "platform/win32/wide.h"
#include "ui/win32/screendc.h"

namespace qvn {

namespace {

// The state of the call whose window is open on this thread.
thread_local dlgState* current = nullptr;

// Draws the whole window off screen and copies it in one step, so no half-drawn state shows.
// BeginPaint and EndPaint run even when no buffer could be made: they validate the window, and
// without them the system would keep sending WM_PAINT.
void paint(HWND hwnd, dlgState& state) {
  PAINTSTRUCT ps;
  HDC target = BeginPaint(hwnd, &ps);
  compositeBuffer buf = newCompositeBuffer(win32::screenDC().get(), kStandaloneWidth, kStandaloneHeight);
  if (buf.pixels != nullptr) {
    paintStandaloneError(buf, state);
    BitBlt(target, 0, 0, kStandaloneWidth, kStandaloneHeight, static_cast<HDC>(buf.hdc), 0, 0, SRCCOPY);
  }
  buf.destroy();
  EndPaint(hwnd, &ps);
}

LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  dlgState* state = current;
  if (state == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  // The casts keep the sign of each half: 0xFFFB is -5, not 65531. Only the mouse cases use these
  // values.
  const int64_t x = static_cast<int16_t>(LOWORD(lParam)), y = static_cast<int16_t>(HIWORD(lParam));
  switch (message) {
    case WM_DESTROY:
      // Ends the message loop in showStandaloneError. Both the keys and the button get here
      // through DestroyWindow.
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      paint(hwnd, *state);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN || wParam == VK_ESCAPE) DestroyWindow(hwnd);
      return 0;
    case WM_MOUSEMOVE:
      // Repaints only when the cursor crosses the button's edge, not on each move.
      if (const bool in = standaloneButtonContains(*state, x, y); in != state->hover) {
        state->hover = in;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (standaloneButtonContains(*state, x, y)) DestroyWindow(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return handle(hwnd, message, wParam, lParam);
  } catch (...) {
    failWithCurrentException();  // no exception may unwind into the system's dispatcher
  }
}

}  // namespace

// Blocks until the window is closed, running its own message loop on the calling thread.
void showStandaloneError(std::string_view message, std::string_view code) {
  dlgState state{.msg = std::string(message), .code = std::string(code)};
  // Set before the window is created, because creation already sends messages to windowProc. The
  // outer value is kept so that a nested call hands the thread back to the dialog it interrupted.
  dlgState* const outer = std::exchange(current, &state);
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(module, MAKEINTRESOURCEW(1));
  wc.hIconSm = wc.hIcon;
  wc.lpszClassName = L"QVNErrorDlg";
  RegisterClassExW(&wc);  // an earlier call's registration serves as well

  const int x = (GetSystemMetrics(SM_CXSCREEN) - kStandaloneWidth) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - kStandaloneHeight) / 2;
  // A bare popup has no frame, so its client area is the full window size, which is what paint
  // copies.
  HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, L"QVNErrorDlg", L"Quorvane", WS_POPUP | WS_VISIBLE, x, y,
                              kStandaloneWidth, kStandaloneHeight, nullptr, nullptr, module, nullptr);
  if (hwnd == nullptr) {
    // state dies with this call, and the message box dispatches messages of its own, so the
    // pointer is put back first.
    current = outer;
    MessageBoxW(nullptr, win32::widen(message).c_str(), L"Quorvane", MB_ICONERROR);
    return;
  }
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  MSG msg;
  // Zero is WM_QUIT and -1 an error; both end the loop. The quit message is consumed here, so a
  // loop further out does not see it.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  current = outer;
}

}  // namespace qvn
