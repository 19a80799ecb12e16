// A window host with no window: every call is answered and nothing is shown.
// Frames stay in the launcher's buffer, for the tools that draw a screen to a
// file and for the benchmarks.
#pragma once

#include "window/windowhost.h"

namespace qvn {

class nullWindowHost : public windowHost {
 public:
  explicit nullWindowHost(uint32_t displayDPI = kBaseDPI) : dpi_(displayDPI) {}
  point screenSize() const override { return {1920, 1080}; }
  uint32_t dpi() const override { return dpi_; }
  Status create(const windowSpec&) override { return {}; }
  void show() override {}
  void destroyWindow() override {}
  void postQuit() override {}
  void postMessage(uint32_t, uint64_t, int64_t) override {}
  int64_t defaultProc(uint32_t, uint64_t, int64_t) override { return 0; }
  compositeBuffer newBuffer(int64_t width, int64_t height, displayScale scale) override {
    return newCompositeBuffer(nullptr, width, height, scale);
  }
  void showFrame(const compositeBuffer&, uint8_t, const rect*) override {}
  void setTimer(uint64_t, uint32_t) override {}
  void killTimer(uint64_t) override {}
  void trackMouseLeave() override {}
  void setCapture() override {}
  void releaseCapture() override {}
  point cursorPos() const override { return {}; }
  point screenToClient(point p) const override { return p; }
  rect windowRect() const override { return {}; }
  void moveWindow(int64_t, int64_t) override {}
  void placeWindow(const rect&) override {}
  bool keyDown(uint64_t) const override { return false; }
  clockTime now() const override { return {}; }

 private:
  uint32_t dpi_;
};

}  // namespace qvn
