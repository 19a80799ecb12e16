// The portable core's message numbers and key codes are Windows' own.
#include <windows.h>
#include <windowsx.h>

#include <cstddef>

#include "ui/messages.h"

namespace qvn {

// These are compile-time comparisons: a number that differs from the Windows header stops the
// build, and nothing is left to run.
static_assert(WM_DESTROY_MESSAGE == WM_DESTROY);
static_assert(WM_CLOSE_MESSAGE == WM_CLOSE);
static_assert(WM_NCHITTEST_MESSAGE == WM_NCHITTEST);
static_assert(WM_KEYDOWN_MESSAGE == WM_KEYDOWN);
static_assert(WM_CHAR_MESSAGE == WM_CHAR);
static_assert(WM_TIMER_MESSAGE == WM_TIMER);
static_assert(WM_MOUSEMOVE_MESSAGE == WM_MOUSEMOVE);
static_assert(WM_LBUTTONDOWN_MESSAGE == WM_LBUTTONDOWN);
static_assert(WM_LBUTTONUP_MESSAGE == WM_LBUTTONUP);
static_assert(WM_MOUSEWHEEL_MESSAGE == WM_MOUSEWHEEL);
static_assert(WHEEL_DELTA_UNIT == WHEEL_DELTA);
static_assert(WM_MOUSELEAVE_MESSAGE == WM_MOUSELEAVE);
static_assert(WM_DPICHANGED_MESSAGE == WM_DPICHANGED);
// The window procedure's logic reads the system's RECT through a suggestedRect pointer, so the
// size and the place of the last member must agree.
static_assert(sizeof(suggestedRect) == sizeof(RECT) && offsetof(RECT, bottom) == offsetof(suggestedRect, bottom));
static_assert(WM_USER_MESSAGE == WM_USER);
// Hit-test results are handed back to the system unchanged, so they have to be its own values.
static_assert(HTCLIENT_RESULT == HTCLIENT);
static_assert(HTTRANSPARENT_RESULT == HTTRANSPARENT);
static_assert(VK_BACK_KEY == VK_BACK);
static_assert(VK_TAB_KEY == VK_TAB);
static_assert(VK_RETURN_KEY == VK_RETURN);
static_assert(VK_SHIFT_KEY == VK_SHIFT);
static_assert(VK_CONTROL_KEY == VK_CONTROL);
static_assert(VK_ESCAPE_KEY == VK_ESCAPE);
static_assert(VK_END_KEY == VK_END);
static_assert(VK_HOME_KEY == VK_HOME);
static_assert(VK_LEFT_KEY == VK_LEFT);
static_assert(VK_UP_KEY == VK_UP);
static_assert(VK_RIGHT_KEY == VK_RIGHT);
static_assert(VK_DOWN_KEY == VK_DOWN);
static_assert(VK_DELETE_KEY == VK_DELETE);
// Coordinates can be negative: -3 is packed as 0xFFFD and must come back as -3, not 65533.
static_assert(loWord(MAKELPARAM(-3, 7)) == GET_X_LPARAM(MAKELPARAM(-3, 7)));
static_assert(hiWord(MAKELPARAM(-3, 7)) == GET_Y_LPARAM(MAKELPARAM(-3, 7)));
// The packed value is zero-extended: (-3, 7) is 0x0007FFFD, or 524285.
static_assert(makePointParam(-3, 7) == static_cast<int64_t>(static_cast<uint32_t>(MAKELPARAM(-3, 7))));

}  // namespace qvn
