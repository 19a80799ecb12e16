/*
 * Paints with flat fills in the shared palette colours; a button gets its face first, then the
 * frame and the label, as each covers part of the step before.
 */
#include "screens/screenbutton.h"

#include "ui/palette.h"
#include "ui/textdraw.h"

namespace qvn {

void drawBtnBorder(compositeBuffer& buf, int64_t x, int64_t y, int64_t w, int64_t h) {
  buf.fillRect({x, y, w, 1}, colorBorder);
  // The last row is y + h - 1: for y 325 and h 28 that is 352, still inside.
  buf.fillRect({x, y + h - 1, w, 1}, colorBorder);
  buf.fillRect({x, y, 1, h}, colorBorder);
  buf.fillRect({x + w - 1, y, 1, h}, colorBorder);
}

void renderBtn(compositeBuffer& buf, int64_t x, int64_t y, int64_t w, int64_t h, std::string_view label, bool hover) {
  buf.fillRect({x, y, w, h}, hover ? colorButtonHover : colorButton);
  drawBtnBorder(buf, x, y, w, h);
  drawTextCentered(buf, label, {x, y, w, h}, colorButtonText, true);
}

void renderPanel(compositeBuffer& buf, const rect& r) {
  buf.fillRect(r, colorPanel);
  buf.outlineRect(r, colorBorder);
}

}  // namespace qvn
