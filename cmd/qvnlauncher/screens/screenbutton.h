// The look of the screens' buttons, the same on every screen: a face in the
// button colour (lighter under the mouse), a 1-pixel frame and a bold label
// centred on it.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/compositebuffer.h"
#include "ui/geometry.h"

namespace qvn {

// The frame of a screen button: four 1-pixel lines along the inside of (x, y, w, h).
void drawBtnBorder(compositeBuffer& buf, int64_t x, int64_t y, int64_t w, int64_t h);
// A whole screen button.
void renderBtn(compositeBuffer& buf, int64_t x, int64_t y, int64_t w, int64_t h, std::string_view label, bool hover);
inline void renderBtn(compositeBuffer& buf, const rect& r, std::string_view label, bool hover) {
  renderBtn(buf, r.x, r.y, r.w, r.h, label, hover);
}
// A screen's panel: filled, with a 1-pixel frame.
void renderPanel(compositeBuffer& buf, const rect& r);

}  // namespace qvn
