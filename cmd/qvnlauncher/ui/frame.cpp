/*
 * Composes a launcher frame by painting layers back to front into one buffer: skin, progress bar,
 * screen and settings panels, button effects, volume control, error dialog. Null parts other than
 * the skin are skipped. With an area, the clip set first confines the drawing to it.
 */
#include "ui/frame.h"

#include "ui/textdraw.h"

namespace qvn {

namespace {
constexpr int64_t kBarX = 10, kBarY = 448, kBarW = 580, kBarH = 16;
}  // namespace

void renderProgressBar(compositeBuffer& buf, const patchProgress& progress) {
  buf.blendRect(kBarX, kBarY, kBarW, kBarH, 0x1E, 0x19, 0x28, 160);
  // Truncated toward zero; a fraction outside [0, 1] (or not a number) cannot
  // make the fill run backwards or overflow.
  const double scaled = kBarW * progress.fraction;
  // A fraction of 0.5 gives 290 pixels, 1.7 is capped at 580, and 0.001 truncates to 0 and draws
  // no fill.
  const int64_t fill = scaled > 0 ? static_cast<int64_t>(scaled < kBarW ? scaled : kBarW) : 0;
  if (fill > 0) buf.fillRect(kBarX, kBarY, fill, kBarH, 0x8C, 0x6E, 0x46, 255);
  buf.outlineRect({kBarX, kBarY, kBarW, kBarH}, rgb(0x503C32));
  drawTextVCentered(buf, progress.status, kBarX + 5, kBarY, kBarH, 0xDC, 0xD2, 0xC8, false);
}

bool composeFrame(compositeBuffer& buf, const frameParts& parts, const rect* area) {
  if (buf.pixels == nullptr || parts.skin == nullptr) return false;
  if (area != nullptr) buf.setClip(*area);
  buf.blitSkin(parts.skin);
  if (parts.progress != nullptr) renderProgressBar(buf, *parts.progress);
  if (parts.layers != nullptr) {
    parts.layers->renderScreen(buf);
    parts.layers->renderSettings(buf);
  }
  if (parts.buttons != nullptr) renderButtonEffects(buf, *parts.buttons);
  if (parts.volume != nullptr) parts.volume->render(buf);
  // Last of the layers, so the dialog covers the others.
  if (parts.layers != nullptr) parts.layers->renderErrorDialog(buf);
  buf.fixMarkedAlpha();
  if (area != nullptr) buf.clearClip();
  return true;
}

}  // namespace qvn
