// The launcher's window on Win32: a layered, borderless window whose
// procedure forwards every message to the process's launcher.
#pragma once

#include "ui/compositebuffer.h"
#include "window/handover.h"
#include "window/windowhost.h"

namespace qvn {

class win32WindowHost final : public windowHost {
 public:
  // module: the program's module handle (HINSTANCE), for the class and its icon.
  explicit win32WindowHost(void* module);
  ~win32WindowHost() override;

  point screenSize() const override;
  uint32_t dpi() const override;
  Status create(const windowSpec& spec) override;
  void show() override;
  void destroyWindow() override;
  void postQuit() override;
  void postMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;
  int64_t defaultProc(uint32_t message, uint64_t wParam, int64_t lParam) override;
  compositeBuffer newBuffer(int64_t width, int64_t height, displayScale scale) override;
  void showFrame(const compositeBuffer& buf, uint8_t alpha, const rect* changed) override;
  void setTimer(uint64_t id, uint32_t periodMs) override;
  void killTimer(uint64_t id) override;
  void trackMouseLeave() override;
  void setCapture() override;
  void releaseCapture() override;
  point cursorPos() const override;
  point screenToClient(point p) const override;
  rect windowRect() const override;
  void moveWindow(int64_t x, int64_t y) override;
  void placeWindow(const rect& bounds) override;
  bool keyDown(uint64_t vk) const override;
  clockTime now() const override;

  // The window, once its first message arrived (an HWND).
  void* window() const { return hwnd_; }
  // The window procedure reports the handle before CreateWindowExW returns.
  void attach(void* hwnd) { hwnd_ = hwnd; }
  // The window moved, hid or lost the foreground: a patch shown over it is
  // folded back into it, as the patch window would not follow.
  void keepPatchWithWindow(bool deactivated);

 private:
  void* module_;
  void* hwnd_ = nullptr;
  bool patchAllowed() const;
  void updateMain(const compositeBuffer& from, uint8_t alpha, const rect* dirty);
  void showPatch(const rect& r);
  void hidePatch();
  void givePatchesUp();

  // What the screen shows now, with the drawing context the windows are
  // updated from. The window is composed about 60 times a second, mostly
  // unchanged; the system keeps a layered window's content, so an identical
  // frame is not handed over again, and of a changed one only the rectangle
  // around its changes (see handover.h).
  compositeBuffer shown_;
  frameHandover handover_;
  // The small owned window that shows a patch (an HWND), made when first
  // needed; whether it could not be made; where the main window stood when
  // the patch was shown.
  void* patchWindow_ = nullptr;
  bool patchFailed_ = false;
  point patchAnchor_{};
};

// Runs the message loop until the quit message (or a failure of GetMessageW).
void runMessageLoop();

}  // namespace qvn
