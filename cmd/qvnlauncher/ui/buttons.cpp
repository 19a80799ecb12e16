/*
 * Builds the buttons and takes them through mouse input and drawing, with each button's state as
 * the link between the two. A press marks a button, later moves keep or drop the mark, and a
 * release acts on what still carries it. Drawing picks its image from the same state.
 */
#include "ui/buttons.h"

namespace qvn {

// The pointer belongs to the button's shared images and must not outlive them.
const skinImage* button::currentImage() const {
  const skinImage* chosen = nullptr;
  if (state == buttonHover) chosen = imgHover.get();
  if (state == buttonPressed) chosen = imgPressed.get();
  return chosen != nullptr ? chosen : imgNormal.get();
}

namespace {

std::shared_ptr<const skinImage> loadButtonImage(const std::string& skinFolder, const std::string& file) {
  if (!skinFolder.empty()) {
    if (auto fromSkin = loadSkinBMP(skinFolder + "/" + file)) {
      return std::make_shared<const skinImage>(std::move(*fromSkin));
    }
  }
  if (auto builtIn = loadEmbeddedAsset(file)) return std::make_shared<const skinImage>(std::move(*builtIn));
  return nullptr;
}

}  // namespace

std::vector<button> loadButtons(const std::string& skinFolder, std::function<void()> setupAction,
                                std::function<void()> runAction, std::function<void()> exitAction) {
  std::vector<button> buttons(3);
  buttons[0] = {.name = "exit", .bounds = {10, 472, 59, 22}, .onClick = std::move(exitAction)};
  buttons[1] = {.name = "setup", .bounds = {467, 472, 59, 22}, .disabled = true,
                .onClick = std::move(setupAction)};
  buttons[2] = {.name = "run", .bounds = {531, 472, 59, 22}, .disabled = true,
                .onClick = std::move(runAction)};
  for (button& b : buttons) {
    // "exit" loads exit_0.bmp, exit_1.bmp and exit_2.bmp; a file missing from the skin falls back
    // on its own, so sources can mix.
    b.imgNormal = loadButtonImage(skinFolder, b.name + "_0.bmp");
    b.imgHover = loadButtonImage(skinFolder, b.name + "_1.bmp");
    b.imgPressed = loadButtonImage(skinFolder, b.name + "_2.bmp");
  }
  return buttons;
}

void renderButtonEffects(compositeBuffer& buf, const std::vector<button>& buttons) {
  for (const button& b : buttons) {
    if (const skinImage* image = b.currentImage()) {
      buf.blitSkinRegion(image, 0, 0, image->width, image->height, b.bounds.x, b.bounds.y);
    }
    // Black at 140 keeps 115/255 of what is there: a channel of 255 becomes 115.
    if (b.disabled) buf.blendRect(b.bounds, colour{0, 0, 0}, 140);
  }
}

bool handleMouseMove(std::vector<button>& buttons, int64_t x, int64_t y) {
  bool changed = false;
  for (button& b : buttons) {
    buttonState next = buttonNormal;
    // Dragging off a pressed button and back gives hover, not pressed, so releasing there runs
    // nothing.
    if (!b.disabled && b.hitTest(x, y)) next = b.state == buttonPressed ? buttonPressed : buttonHover;
    changed |= next != b.state;
    b.state = next;
  }
  return changed;
}

button* handleMouseDown(std::vector<button>& buttons, int64_t x, int64_t y) {
  for (button& b : buttons) {
    if (!b.disabled && b.hitTest(x, y)) {
      b.state = buttonPressed;
      return &b;
    }
  }
  return nullptr;
}

bool handleMouseUp(std::vector<button>& buttons, int64_t x, int64_t y) {
  bool ran = false;
  for (button& b : buttons) {
    if (b.state != buttonPressed) continue;
    // Reset before the action, which thus finds the button normal. The action runs inside this
    // loop, so it must not add or remove buttons.
    b.state = buttonNormal;
    if (b.hitTest(x, y) && b.onClick) {
      b.onClick();
      ran = true;
    }
  }
  return ran;
}

bool isOnAnyButton(const std::vector<button>& buttons, int64_t x, int64_t y) {
  for (const button& b : buttons) {
    if (b.hitTest(x, y)) return true;
  }
  return false;
}

}  // namespace qvn
