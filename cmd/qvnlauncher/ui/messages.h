// The window messages, hit-test answers and virtual-key codes the portable
// core handles, as the plain numbers Windows gives them. The names add a
// suffix so that they never meet the macros of <windows.h>; the Windows build
// checks every value against those macros (win32/messages_check.cpp).
#pragma once

#include <cstdint>

namespace qvn {

inline constexpr uint32_t WM_DESTROY_MESSAGE = 0x0002;
inline constexpr uint32_t WM_CLOSE_MESSAGE = 0x0010;
inline constexpr uint32_t WM_NCHITTEST_MESSAGE = 0x0084;
inline constexpr uint32_t WM_KEYDOWN_MESSAGE = 0x0100;
inline constexpr uint32_t WM_CHAR_MESSAGE = 0x0102;
inline constexpr uint32_t WM_TIMER_MESSAGE = 0x0113;
inline constexpr uint32_t WM_MOUSEMOVE_MESSAGE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN_MESSAGE = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP_MESSAGE = 0x0202;
inline constexpr uint32_t WM_MOUSEWHEEL_MESSAGE = 0x020A;
inline constexpr uint32_t WM_MOUSELEAVE_MESSAGE = 0x02A3;
// The window's DPI changed: the new DPI in wParam's low word, the window's
// suggested rectangle at lParam (a RECT of four 32-bit edges).
inline constexpr uint32_t WM_DPICHANGED_MESSAGE = 0x02E0;
inline constexpr uint32_t WM_USER_MESSAGE = 0x0400;
// Any thread posts it; the window composes a frame when it arrives.
inline constexpr uint32_t kRepaintMessage = WM_USER_MESSAGE + 100;

struct suggestedRect {
  int32_t left, top, right, bottom;
};

// One notch of a mouse wheel in WM_MOUSEWHEEL's delta.
inline constexpr int64_t WHEEL_DELTA_UNIT = 120;

inline constexpr int64_t HTCLIENT_RESULT = 1;
inline constexpr int64_t HTTRANSPARENT_RESULT = -1;

inline constexpr uint64_t VK_BACK_KEY = 0x08;
inline constexpr uint64_t VK_TAB_KEY = 0x09;
inline constexpr uint64_t VK_RETURN_KEY = 0x0D;
inline constexpr uint64_t VK_SHIFT_KEY = 0x10;
inline constexpr uint64_t VK_CONTROL_KEY = 0x11;
inline constexpr uint64_t VK_ESCAPE_KEY = 0x1B;
inline constexpr uint64_t VK_END_KEY = 0x23;
inline constexpr uint64_t VK_HOME_KEY = 0x24;
inline constexpr uint64_t VK_LEFT_KEY = 0x25;
inline constexpr uint64_t VK_UP_KEY = 0x26;
inline constexpr uint64_t VK_RIGHT_KEY = 0x27;
inline constexpr uint64_t VK_DOWN_KEY = 0x28;
inline constexpr uint64_t VK_DELETE_KEY = 0x2E;

// The mouse position in a message's lParam: two signed 16-bit numbers.
inline constexpr int64_t loWord(int64_t lParam) { return static_cast<int16_t>(static_cast<uint16_t>(lParam)); }
inline constexpr int64_t hiWord(int64_t lParam) { return static_cast<int16_t>(static_cast<uint16_t>(lParam >> 16)); }
inline constexpr int64_t makePointParam(int64_t x, int64_t y) {
  return static_cast<int64_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x));
}

}  // namespace qvn
