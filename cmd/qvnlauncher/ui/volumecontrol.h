// The mute control: a 24 x 24 speaker drawn in the frame's upper left.
#pragma once

#include <cstdint>

#include "ui/audio.h"
#include "ui/compositebuffer.h"
#include "ui/skin.h"

namespace qvn {

struct volumeControl {
  rect bounds{0, 0, 24, 24};
  bool muted = false;
  bool hovered = false;

  bool containsPoint(int64_t px, int64_t py) const { return bounds.contains(px, py); }
  // Flips muted and silences or restores the music (volume 500).
  void toggle(audioPlayer* player);
  void render(compositeBuffer& buf) const;
};

// Places the control at x 15, 5 pixels below the first opaque pixel of column
// 20 at or below the body's top (or below the top itself when there is none).
void positionVolumeControl(volumeControl& control, const skinImage& skin, int64_t bodyTop);

}  // namespace qvn
