// What the launcher's window needs of the platform: one window, its timers,
// the mouse and the screen. The Win32 host drives a real layered window; tests
// use a fake that records every call and lets them move the cursor and the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "ui/compositebuffer.h"
#include "ui/geometry.h"
#include "ui/scale.h"

namespace qvn {

using clockTime = std::chrono::steady_clock::time_point;

struct windowSpec {
  std::string className;
  std::string title;
  rect bounds;  // screen position and size
};

class windowHost {
 public:
  virtual ~windowHost() = default;

  // The screen's size in pixels.
  virtual point screenSize() const = 0;
  // The display's DPI (96 at 100 %): the window's monitor's once the window
  // exists, before that the monitor it opens on.
  virtual uint32_t dpi() const = 0;
  // Registers the class and creates the window, not yet shown. Its messages
  // go to the process's launcher from now on.
  virtual Status create(const windowSpec& spec) = 0;
  virtual void show() = 0;
  virtual void destroyWindow() = 0;
  // Ends the message loop once the current message is handled.
  virtual void postQuit() = 0;
  // From any thread.
  virtual void postMessage(uint32_t message, uint64_t wParam, int64_t lParam) = 0;
  // The platform's own handling of a message the launcher leaves alone.
  virtual int64_t defaultProc(uint32_t message, uint64_t wParam, int64_t lParam) = 0;

  // A frame buffer of width x height layout units at the scale, that can be
  // shown in this window.
  virtual compositeBuffer newBuffer(int64_t width, int64_t height, displayScale scale) = 0;
  // Shows buf's pixels (premultiplied, width x height) as the window's
  // content, the whole window scaled by alpha / 255. With changed, the frame
  // differs from the last one shown only inside that area.
  virtual void showFrame(const compositeBuffer& buf, uint8_t alpha, const rect* changed) = 0;

  virtual void setTimer(uint64_t id, uint32_t periodMs) = 0;
  virtual void killTimer(uint64_t id) = 0;

  // One leave message the next time the mouse leaves the window.
  virtual void trackMouseLeave() = 0;
  virtual void setCapture() = 0;
  virtual void releaseCapture() = 0;
  virtual point cursorPos() const = 0;
  virtual point screenToClient(point p) const = 0;
  virtual rect windowRect() const = 0;
  virtual void moveWindow(int64_t x, int64_t y) = 0;
  // Moves and sizes the window (screen pixels).
  virtual void placeWindow(const rect& bounds) = 0;
  // Whether the key is down now (Ctrl and Shift for the screens).
  virtual bool keyDown(uint64_t vk) const = 0;

  virtual clockTime now() const = 0;
};

}  // namespace qvn
