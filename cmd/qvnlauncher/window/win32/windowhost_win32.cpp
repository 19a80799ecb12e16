#include "window/win32/windowhost_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "guard/failureguard.h"
#include "platform/files.h"
#include "platform/win32/wide.h"
#include "ui/win32/screendc.h"
#include "window/win32/displaydpi.h"
#include "window/launcher.h"

namespace qvn {

namespace {

win32WindowHost* theHost = nullptr;

HWND handle(void* hwnd) { return static_cast<HWND>(hwnd); }

// A thin trampoline: the launcher's logic decides; no C++ exception may
// unwind through the system's dispatch, so one that escapes goes to the guard.
LRESULT CALLBACK wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Launcher* launcher = processLauncher();
  if (launcher == nullptr || theHost == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (theHost->window() == nullptr) theHost->attach(hwnd);
  if (message == WM_WINDOWPOSCHANGED || (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE)) {
    theHost->keepPatchWithWindow(message == WM_ACTIVATE);
  }
  try {
    return static_cast<LRESULT>(launcher->handleMessage(message, wParam, lParam));
  } catch (...) {
    failWithCurrentException();
  }
}

// The patch window takes no input and no activation: clicks and the cursor
// go to the main window beneath it.
LRESULT CALLBACK patchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCHITTEST) return HTTRANSPARENT;
  if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

constexpr wchar_t kPatchClass[] = L"QuorvaneLauncherPatch";

// Windows' own compositor takes a layered window's dirty rectangle as it is:
// there the patch window would only add a window.
bool underWine() {
  static const bool wine = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

}  // namespace

win32WindowHost::win32WindowHost(void* module) : module_(module) { theHost = this; }

win32WindowHost::~win32WindowHost() {
  if (theHost == this) theHost = nullptr;
}

point win32WindowHost::screenSize() const { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

uint32_t win32WindowHost::dpi() const { return win32::displayDPI(hwnd_); }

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

void win32WindowHost::destroyWindow() {
  // The patch window is owned by the window and goes with it.
  DestroyWindow(handle(hwnd_));
  patchWindow_ = nullptr;
  (void)handover_.fold();
}

void win32WindowHost::postQuit() { PostQuitMessage(0); }

void win32WindowHost::postMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  PostMessageW(handle(hwnd_), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

int64_t win32WindowHost::defaultProc(uint32_t message, uint64_t wParam, int64_t lParam) {
  return DefWindowProcW(handle(hwnd_), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

compositeBuffer win32WindowHost::newBuffer(int64_t width, int64_t height, displayScale scale) {
  return newCompositeBuffer(win32::screenDC().get(), width, height, scale);
}

void win32WindowHost::showFrame(const compositeBuffer& buf, uint8_t alpha, const rect* changed) {
  if (buf.pixels == nullptr) return;
  bool handedOver = false;
  if (shown_.width != buf.width || shown_.height != buf.height || shown_.pixels == nullptr) {
    // The whole frame goes out before the bitmap for what is shown is made,
    // which keeps that work off the way to the window's first appearance;
    // without such a bitmap, every frame goes out whole.
    updateMain(buf, alpha, nullptr);
    handedOver = true;
    shown_ = newCompositeBuffer(win32::screenDC().get(), buf.width, buf.height);
    handover_.forget();
    if (shown_.pixels == nullptr) return;
  }
  const frameHandover::plan p =
      handover_.take(shown_.pixels, buf.pixels, buf.width, buf.height, alpha, changed, patchAllowed());
  if (p.whole && !handedOver) updateMain(shown_, alpha, nullptr);
  if (p.main) updateMain(shown_, alpha, &*p.main);
  if (p.patch) showPatch(*p.patch);
  // Only once the main window holds what the patch showed.
  if (p.hidePatch) hidePatch();
}

// A patch only over a window in front of every other, visible and not
// minimized: Wine leaves the patch window to X unmanaged, so a window manager
// does not stack it with the main window, and it would show over another
// program's window.
bool win32WindowHost::patchAllowed() const {
  const HWND hwnd = handle(hwnd_);
  return underWine() && !patchFailed_ && hwnd != nullptr && IsWindowVisible(hwnd) && !IsIconic(hwnd) &&
         GetForegroundWindow() == hwnd;
}

void win32WindowHost::updateMain(const compositeBuffer& from, uint8_t alpha, const rect* dirty) {
  // No screen DC: the default palette serves, and under Wine making one per
  // frame selects its font anew, which reads the X resource files.
  SIZE size{static_cast<LONG>(from.width), static_cast<LONG>(from.height)};
  POINT source{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
  RECT dirtyRect{};
  UPDATELAYEREDWINDOWINFO info{};
  info.cbSize = sizeof info;
  info.psize = &size;
  info.hdcSrc = static_cast<HDC>(from.hdc);
  info.pptSrc = &source;
  info.pblend = &blend;
  info.dwFlags = ULW_ALPHA;
  if (dirty != nullptr) {
    dirtyRect = {static_cast<LONG>(dirty->x), static_cast<LONG>(dirty->y), static_cast<LONG>(dirty->right()),
                 static_cast<LONG>(dirty->bottom())};
    info.prcDirty = &dirtyRect;
  }
  UpdateLayeredWindowIndirect(handle(hwnd_), &info);
}

void win32WindowHost::showPatch(const rect& r) {
  const auto module = static_cast<HINSTANCE>(module_);
  if (patchWindow_ == nullptr) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = patchProc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(0x7F00));  // IDC_ARROW
    wc.lpszClassName = kPatchClass;
    RegisterClassExW(&wc);  // a class left by an earlier window of this process serves as well
    patchWindow_ = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW,
                                   kPatchClass, L"", WS_POPUP, 0, 0, 1, 1, handle(hwnd_), nullptr, module, nullptr);
  }
  RECT window{};
  if (patchWindow_ == nullptr || !GetWindowRect(handle(hwnd_), &window)) return givePatchesUp();
  SIZE size{static_cast<LONG>(r.w), static_cast<LONG>(r.h)};
  POINT target{window.left + static_cast<LONG>(r.x), window.top + static_cast<LONG>(r.y)};
  POINT source{static_cast<LONG>(r.x), static_cast<LONG>(r.y)};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UPDATELAYEREDWINDOWINFO info{};
  info.cbSize = sizeof info;
  info.pptDst = &target;
  info.psize = &size;
  info.hdcSrc = static_cast<HDC>(shown_.hdc);
  info.pptSrc = &source;
  info.pblend = &blend;
  info.dwFlags = ULW_ALPHA;
  if (!UpdateLayeredWindowIndirect(handle(patchWindow_), &info)) return givePatchesUp();
  patchAnchor_ = {window.left, window.top};
  if (!IsWindowVisible(handle(patchWindow_))) ShowWindow(handle(patchWindow_), SW_SHOWNA);
}

// The main window shows every change from now on, this patch's first.
void win32WindowHost::givePatchesUp() {
  patchFailed_ = true;
  if (const auto folded = handover_.fold()) updateMain(shown_, handover_.alpha(), &*folded);
  hidePatch();
}

void win32WindowHost::hidePatch() {
  if (patchWindow_ != nullptr) ShowWindow(handle(patchWindow_), SW_HIDE);
}

void win32WindowHost::keepPatchWithWindow(bool deactivated) {
  if (!handover_.patch()) return;
  RECT window{};
  const HWND hwnd = handle(hwnd_);
  const bool stays = !deactivated && GetWindowRect(hwnd, &window) && window.left == patchAnchor_.x &&
                     window.top == patchAnchor_.y && IsWindowVisible(hwnd) && !IsIconic(hwnd);
  if (stays) return;
  if (const auto folded = handover_.fold()) updateMain(shown_, handover_.alpha(), &*folded);
  hidePatch();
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

void win32WindowHost::placeWindow(const rect& bounds) {
  SetWindowPos(handle(hwnd_), nullptr, static_cast<int>(bounds.x), static_cast<int>(bounds.y),
               static_cast<int>(bounds.w), static_cast<int>(bounds.h), SWP_NOZORDER | SWP_NOACTIVATE);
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
