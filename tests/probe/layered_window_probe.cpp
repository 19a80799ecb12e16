// The least a program can do to show what the launcher shows: one layered
// 720 x 500 window titled "Quorvane", centred, one opaque frame shown with
// UpdateLayeredWindow, then a message loop. The peer of the launcher's
// start-up figure (scripts/bench.sh window).
#include <windows.h>

#include <cstring>

namespace {

LRESULT CALLBACK wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR, int) {
  constexpr int width = 720, height = 500;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = wndProc;
  wc.hInstance = module;
  wc.lpszClassName = L"QVNLayeredProbe";
  RegisterClassExW(&wc);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  HWND hwnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_APPWINDOW, wc.lpszClassName, L"Quorvane", WS_POPUP, x, y, width,
                              height, nullptr, nullptr, module, nullptr);
  if (hwnd == nullptr) return 1;

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO bmi{};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  SelectObject(dc, bitmap);
  auto* pixels = static_cast<unsigned char*>(bits);
  for (int i = 0; i < width * height; ++i) std::memcpy(pixels + 4 * i, "\x2b\x1b\x23\xff", 4);
  ShowWindow(hwnd, SW_SHOW);
  SIZE size{width, height};
  POINT source{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UpdateLayeredWindow(hwnd, screen, nullptr, &size, dc, &source, 0, &blend, ULW_ALPHA);
  ReleaseDC(nullptr, screen);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
