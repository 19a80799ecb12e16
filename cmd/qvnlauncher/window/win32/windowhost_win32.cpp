#include "window/win32/windowhost_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "guard/failureguard.h"
#include "platform/files.h"
#include "platform/win32/wide.h"
#include "ui/win32/screendc.h"
#include "window/launcher.h"

namespace qvn {

namespace {

win32WindowHost* theHost = nullptr;

// Whole-word comparison: the C runtime's memcmp compares byte by byte here.
bool samePixels(const uint8_t* a, const uint8_t* b, size_t bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < bytes; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool samePixel(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 4) == 0; }

// The smallest rectangle within area holding every pixel in which the frames
// (both width pixels wide) differ; empty when none does.
rect changedArea(const uint8_t* shown, const uint8_t* frame, int64_t width, const rect& area) {
  int64_t top = -1, bottom = -1, left = area.right(), right = area.x;
  for (int64_t y = area.y; y < area.bottom(); ++y) {
    const size_t row = static_cast<size_t>((y * width + area.x) * 4);
    if (samePixels(shown + row, frame + row, static_cast<size_t>(area.w) * 4)) continue;
    if (top < 0) top = y;
    bottom = y + 1;
    int64_t x = area.x;
    while (samePixel(shown + (y * width + x) * 4, frame + (y * width + x) * 4)) ++x;
    left = std::min(left, x);
    x = area.right() - 1;
    while (samePixel(shown + (y * width + x) * 4, frame + (y * width + x) * 4)) --x;
    right = std::max(right, x + 1);
  }
  if (top < 0) return {};
  return {left, top, right - left, bottom - top};
}

HWND handle(void* hwnd) { return static_cast<HWND>(hwnd); }

// A thin trampoline: the launcher's logic decides; no C++ exception may
// unwind through the system's dispatch, so one that escapes goes to the guard.
LRESULT CALLBACK wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Launcher* launcher = processLauncher();
  if (launcher == nullptr || theHost == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (theHost->window() == nullptr) theHost->attach(hwnd);
  try {
    return static_cast<LRESULT>(launcher->handleMessage(message, wParam, lParam));
  } catch (...) {
    failWithCurrentException();
  }
}

}  // namespace

win32WindowHost::win32WindowHost(void* module) : module_(module) { theHost = this; }

win32WindowHost::~win32WindowHost() {
  if (theHost == this) theHost = nullptr;
}

point win32WindowHost::screenSize() const { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

Status win32WindowHost::create(const windowSpec& spec) {
  const std::wstring className = win32::widen(spec.className);
  const std::wstring title = win32::widen(spec.title);
  const auto module = static_cast<HINSTANCE>(module_);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = wndProc;
  wc.hInstance = module;
  wc.hIcon = LoadIconW(module, MAKEINTRESOURCEW(1));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(0x7F00));  // IDC_ARROW
  wc.lpszClassName = className.c_str();
  RegisterClassExW(&wc);  // a class left by an earlier window of this process serves as well
  HWND hwnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_APPWINDOW, className.c_str(), title.c_str(),
                              WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, static_cast<int>(spec.bounds.x),
                              static_cast<int>(spec.bounds.y), static_cast<int>(spec.bounds.w),
                              static_cast<int>(spec.bounds.h), nullptr, nullptr, module, nullptr);
  if (hwnd == nullptr) return fail(platform::systemError(static_cast<int>(GetLastError())));
  hwnd_ = hwnd;
  return {};
}

void win32WindowHost::show() {
  ShowWindow(handle(hwnd_), SW_SHOW);
  UpdateWindow(handle(hwnd_));
}

void win32WindowHost::destroyWindow() { DestroyWindow(handle(hwnd_)); }

void win32WindowHost::postQuit() { PostQuitMessage(0); }

void win32WindowHost::postMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  PostMessageW(handle(hwnd_), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

int64_t win32WindowHost::defaultProc(uint32_t message, uint64_t wParam, int64_t lParam) {
  return DefWindowProcW(handle(hwnd_), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

compositeBuffer win32WindowHost::newBuffer(int64_t width, int64_t height) {
  return newCompositeBuffer(win32::screenDC().get(), width, height);
}

void win32WindowHost::showFrame(const compositeBuffer& buf, uint8_t alpha, const rect* changed) {
  if (buf.pixels == nullptr) return;
  const size_t bytes = static_cast<size_t>(buf.width * buf.height * 4);
  const rect whole{0, 0, buf.width, buf.height};
  // The system keeps a layered window's content: of a frame at the opacity
  // shown, only the part that differs from what is shown is handed over.
  std::optional<rect> dirty;
  if (alpha == shownAlpha_ && shownPixels_.size() == bytes) {
    rect area = whole;
    if (changed != nullptr) {
      const int64_t x = std::max<int64_t>(changed->x, 0), y = std::max<int64_t>(changed->y, 0);
      area = {x, y, std::max<int64_t>(0, std::min(changed->right(), buf.width) - x),
              std::max<int64_t>(0, std::min(changed->bottom(), buf.height) - y)};
    }
    dirty = changedArea(shownPixels_.data(), buf.pixels, buf.width, area);
    if (dirty->w == 0) return;
    for (int64_t y = dirty->y; y < dirty->bottom(); ++y) {
      const size_t at = static_cast<size_t>((y * buf.width + dirty->x) * 4);
      std::memcpy(shownPixels_.data() + at, buf.pixels + at, static_cast<size_t>(dirty->w) * 4);
    }
  } else {
    shownPixels_.assign(buf.pixels, buf.pixels + bytes);
    shownAlpha_ = alpha;
  }
  // No screen DC: the default palette serves, and under Wine making one per
  // frame selects its font anew, which reads the X resource files.
  SIZE size{static_cast<LONG>(buf.width), static_cast<LONG>(buf.height)};
  POINT source{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
  RECT dirtyRect{};
  UPDATELAYEREDWINDOWINFO info{};
  info.cbSize = sizeof info;
  info.psize = &size;
  info.hdcSrc = static_cast<HDC>(buf.hdc);
  info.pptSrc = &source;
  info.pblend = &blend;
  info.dwFlags = ULW_ALPHA;
  if (dirty) {
    dirtyRect = {static_cast<LONG>(dirty->x), static_cast<LONG>(dirty->y), static_cast<LONG>(dirty->right()),
                 static_cast<LONG>(dirty->bottom())};
    info.prcDirty = &dirtyRect;
  }
  UpdateLayeredWindowIndirect(handle(hwnd_), &info);
}

void win32WindowHost::setTimer(uint64_t id, uint32_t periodMs) {
  SetTimer(handle(hwnd_), static_cast<UINT_PTR>(id), periodMs, nullptr);
}

void win32WindowHost::killTimer(uint64_t id) { KillTimer(handle(hwnd_), static_cast<UINT_PTR>(id)); }

void win32WindowHost::trackMouseLeave() {
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, handle(hwnd_), 0};
  TrackMouseEvent(&track);
}

void win32WindowHost::setCapture() { SetCapture(handle(hwnd_)); }

void win32WindowHost::releaseCapture() { ReleaseCapture(); }

point win32WindowHost::cursorPos() const {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

point win32WindowHost::screenToClient(point p) const {
  POINT q{static_cast<LONG>(p.x), static_cast<LONG>(p.y)};
  ScreenToClient(handle(hwnd_), &q);
  return {q.x, q.y};
}

rect win32WindowHost::windowRect() const {
  RECT r{};
  GetWindowRect(handle(hwnd_), &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void win32WindowHost::moveWindow(int64_t x, int64_t y) {
  SetWindowPos(handle(hwnd_), nullptr, static_cast<int>(x), static_cast<int>(y), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool win32WindowHost::keyDown(uint64_t vk) const { return (GetKeyState(static_cast<int>(vk)) & 0x8000) != 0; }

clockTime win32WindowHost::now() const { return std::chrono::steady_clock::now(); }

void runMessageLoop() {
  MSG msg;
  while (true) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace qvn
