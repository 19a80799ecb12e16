#include "ui/buttons.h"

namespace qvn {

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
  buttons[0] = {.name = "exit", .x = 10, .y = 472, .w = 59, .h = 22, .onClick = std::move(exitAction)};
  buttons[1] = {.name = "setup", .x = 467, .y = 472, .w = 59, .h = 22, .disabled = true,
                .onClick = std::move(setupAction)};
  buttons[2] = {.name = "run", .x = 531, .y = 472, .w = 59, .h = 22, .disabled = true,
                .onClick = std::move(runAction)};
  for (button& b : buttons) {
    b.imgNormal = loadButtonImage(skinFolder, b.name + "_0.bmp");
    b.imgHover = loadButtonImage(skinFolder, b.name + "_1.bmp");
    b.imgPressed = loadButtonImage(skinFolder, b.name + "_2.bmp");
  }
  return buttons;
}

void renderButtonEffects(compositeBuffer& buf, const std::vector<button>& buttons) {
  for (const button& b : buttons) {
    if (const skinImage* image = b.currentImage()) {
      buf.blitSkinRegion(image, 0, 0, image->width, image->height, b.x, b.y);
    }
    if (b.disabled) buf.blendRect(b.x, b.y, b.w, b.h, 0, 0, 0, 140);
  }
}

}  // namespace qvn
