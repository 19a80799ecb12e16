/*
 * Switches the music's mute state, draws the speaker from small filled rectangles, and finds its
 * place on the skin. Drawing is relative to bounds, so positioning has to come before the first
 * frame that should show it in place.
 */
#include "ui/volumecontrol.h"

#include <algorithm>

namespace qvn {

// The state flips even without a player.
void volumeControl::toggle(audioPlayer* player) {
  muted = !muted;
  if (player != nullptr) player->SetVolume(muted ? 0 : 500);
}

void volumeControl::render(compositeBuffer& buf) const {
  // Blended first, so the highlight lies beneath the speaker.
  if (hovered) buf.blendRect(bounds, rgb(0x3C3228), 100);
  const uint8_t r = muted ? 0x78 : 0xB4, g = muted ? 0x6E : 0xAA, b = muted ? 0x64 : 0x96;
  const auto fill = [&](int64_t dx, int64_t dy, int64_t fw, int64_t fh, uint8_t cr, uint8_t cg, uint8_t cb) {
    buf.fillRect(bounds.x + dx, bounds.y + dy, fw, fh, cr, cg, cb, 255);
  };
  fill(5, 9, 4, 6, r, g, b);  // speaker body
  fill(9, 8, 1, 8, r, g, b);  // cone
  fill(10, 7, 1, 10, r, g, b);
  fill(11, 6, 1, 12, r, g, b);
  if (muted) {
    for (auto [dx, dy] : {std::pair{15, 7}, {17, 9}, {19, 11}, {17, 7}, {15, 11}, {19, 9}}) {
      fill(dx, dy, 2, 2, 0xC8, 0x50, 0x50);
    }
  } else {
    for (auto [dx, dy] : {std::pair{15, 11}, {18, 9}, {18, 13}}) fill(dx, dy, 2, 2, 0x8C, 0x82, 0x6E);
  }
}

void positionVolumeControl(volumeControl& control, const skinImage& skin, int64_t bodyTop) {
  control.bounds.x = 15;
  control.bounds.y = bodyTop + 5;
  // Column 20 needs a width of 21; in a narrower skin the index would run into the next row.
  if (skin.width < 21) return;
  for (int64_t row = std::max<int64_t>(bodyTop, 0); row < skin.height; ++row) {
    if (skin.pixels[(row * skin.width + 20) * 4 + 3] != 0) {
      control.bounds.y = row + 5;
      return;
    }
  }
}

}  // namespace qvn
