// One frame: the skin, then each layer over it in a fixed order, then the
// alpha repair where text was drawn; nothing is cached between frames but the
// frame itself, which a change in one place recomposes there alone.
#pragma once

#include <string_view>
#include <vector>

#include "ui/buttons.h"
#include "ui/compositebuffer.h"
#include "ui/skin.h"
#include "ui/volumecontrol.h"

namespace qvn {

// The patch run's state as the progress bar shows it.
struct patchProgress {
  std::string_view status;
  double fraction = 0;  // 0 to 1
};

// The bar at (10, 448), 580 x 16: dark background, bronze fill, frame, status text.
void renderProgressBar(compositeBuffer& buf, const patchProgress& progress);

// The layers that belong to the window's screens; each draws nothing by default.
class frameLayers {
 public:
  virtual ~frameLayers() = default;
  virtual void renderScreen(compositeBuffer&) {}       // the current screen's panel
  virtual void renderSettings(compositeBuffer&) {}     // the settings panel, when open
  virtual void renderErrorDialog(compositeBuffer&) {}  // the in-window dialog, when shown
};

struct frameParts {
  const skinImage* skin = nullptr;
  const patchProgress* progress = nullptr;  // null without a patch run
  frameLayers* layers = nullptr;
  const std::vector<button>* buttons = nullptr;
  const volumeControl* volume = nullptr;  // null without a mute control
};

// Composes the frame into buf (which has the skin's size). Returns false, and
// draws nothing, without a buffer or a skin. With an area, buf holds the last
// frame and only that area of it can differ: the frame is composed there
// alone, and the rest of buf is left as it is.
bool composeFrame(compositeBuffer& buf, const frameParts& parts, const rect* area = nullptr);

}  // namespace qvn
