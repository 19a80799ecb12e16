// A window host for tests: records what the launcher asks of the window,
// keeps the shown frames' opacity, and lets a test set the cursor, the
// window's place and the clock. Posted messages wait in a queue until the
// test delivers them.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window/windowhost.h"

namespace qvn {

struct postedMessage {
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
};

class fakeWindowHost : public windowHost {
 public:
  point screenSize() const override { return screen; }
  uint32_t dpi() const override { return displayDPI; }
  Status create(const windowSpec& spec) override;
  void show() override { shown = true; }
  void destroyWindow() override { ++destroyed; }
  void postQuit() override { quitPosted = true; }
  void postMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;
  int64_t defaultProc(uint32_t message, uint64_t, int64_t) override;
  compositeBuffer newBuffer(int64_t width, int64_t height, displayScale scale) override;
  void showFrame(const compositeBuffer& buf, uint8_t alpha, const rect* changed) override;
  void setTimer(uint64_t id, uint32_t periodMs) override { timers[id] = periodMs; }
  void killTimer(uint64_t id) override { timers.erase(id); }
  void trackMouseLeave() override { ++leaveRequests; }
  void setCapture() override { captured = true; }
  void releaseCapture() override { captured = false; }
  point cursorPos() const override { return cursor; }
  point screenToClient(point p) const override { return {p.x - window.x, p.y - window.y}; }
  rect windowRect() const override { return window; }
  void moveWindow(int64_t x, int64_t y) override;
  void placeWindow(const rect& bounds) override { window = bounds; }
  bool keyDown(uint64_t vk) const override { return keysDown.contains(vk); }
  clockTime now() const override { return clock; }

  bool timerRunning(uint64_t id) const { return timers.contains(id); }
  // Takes the messages posted so far, oldest first.
  std::vector<postedMessage> takePosted();
  void advance(std::chrono::milliseconds ms) { clock += ms; }

  // What a test sets.
  point screen{1280, 1024};
  uint32_t displayDPI = kBaseDPI;
  point cursor{};
  clockTime clock{std::chrono::seconds(1000)};
  std::map<uint64_t, bool> keysDown;
  Status createResult{};

  // What the launcher did.
  windowSpec created;
  rect window{};
  bool shown = false;
  int destroyed = 0;
  bool quitPosted = false;
  bool captured = false;
  int leaveRequests = 0;
  std::map<uint64_t, uint32_t> timers;
  std::vector<uint8_t> frameAlphas;  // the opacity of every frame shown
  // Where each frame shown could differ from the one before; nothing for anywhere.
  std::vector<std::optional<rect>> frameChanges;
  std::vector<point> moves;
  std::vector<uint32_t> defaultHandled;

 private:
  std::mutex postedMu_;
  std::vector<postedMessage> posted_;
};

}  // namespace qvn
