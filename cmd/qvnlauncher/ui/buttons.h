// The three skin buttons (exit, setup, run), their images and how they are drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/compositebuffer.h"
#include "ui/skin.h"

namespace qvn {

enum buttonState : int { buttonNormal = 0, buttonHover = 1, buttonPressed = 2 };

struct button {
  std::string name;
  rect bounds;  // the hit rectangle; the image is drawn from its top-left corner
  buttonState state = buttonNormal;
  bool disabled = false;
  std::function<void()> onClick;
  std::shared_ptr<const skinImage> imgNormal, imgHover, imgPressed;

  // The image for the state; a missing hover or pressed image falls back to
  // the normal one. Null when there is none at all.
  const skinImage* currentImage() const;
  bool hitTest(int64_t px, int64_t py) const { return bounds.contains(px, py); }
};

// Exit, setup and run, in that order; setup and run start disabled. Each of the
// nine images comes from the skin folder, else the built-in one, else none
// (an empty folder name means the built-in images only).
std::vector<button> loadButtons(const std::string& skinFolder, std::function<void()> setupAction,
                                std::function<void()> runAction, std::function<void()> exitAction);

// Each button's image at its position, dimmed while it is disabled.
void renderButtonEffects(compositeBuffer& buf, const std::vector<button>& buttons);

// Mouse input on the buttons. A move sets hover (a pressed button under the
// point stays pressed; one the point left is cancelled); whether a state changed.
bool handleMouseMove(std::vector<button>& buttons, int64_t x, int64_t y);
// The first enabled button under the point becomes pressed; null when none.
button* handleMouseDown(std::vector<button>& buttons, int64_t x, int64_t y);
// Releases every pressed button, running the action of one released over
// itself; whether an action ran.
bool handleMouseUp(std::vector<button>& buttons, int64_t x, int64_t y);
// Whether any button, enabled or not, covers the point.
bool isOnAnyButton(const std::vector<button>& buttons, int64_t x, int64_t y);

}  // namespace qvn
