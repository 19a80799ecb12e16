/*
 * Creates, clips and releases the GDI side of a compositing buffer: a memory context with a 32-bit
 * bitmap whose pixels the program can also write directly. Creation reports failure by leaving
 * pixels null, which callers test before they draw.
 */
#include <windows.h>

#include "ui/compositebuffer.h"

namespace qvn {

compositeBuffer newCompositeBuffer(void* screenContext, int64_t layoutWidth, int64_t layoutHeight,
                                   displayScale scale) {
  compositeBuffer buf;
  const int64_t width = scale.toDevice(layoutWidth), height = scale.toDevice(layoutHeight);
  HDC dc = CreateCompatibleDC(static_cast<HDC>(screenContext));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Stored before the success check, so a partly made buffer still hands its handles to
  // releasePlatformObjects.
  buf.hdc = dc;
  buf.hBitmap = bitmap;
  buf.oldBmp = SelectObject(dc, bitmap);
  if (dc != nullptr && bitmap != nullptr && bits != nullptr) {
    buf.pixels = static_cast<uint8_t*>(bits);
    buf.setSize(layoutWidth, layoutHeight, scale);
  }
  return buf;
}

void compositeBuffer::releasePlatformObjects() {
  // The order matters: a bitmap cannot be deleted while it is selected into a context, so the old
  // one goes back first.
  if (oldBmp != nullptr) SelectObject(static_cast<HDC>(hdc), static_cast<HGDIOBJ>(oldBmp));
  if (hBitmap != nullptr) DeleteObject(static_cast<HGDIOBJ>(hBitmap));
  if (hdc != nullptr) DeleteDC(static_cast<HDC>(hdc));
}

void compositeBuffer::applyPlatformClip() {
  if (hdc == nullptr) return;
  const auto dc = static_cast<HDC>(hdc);
  // IntersectClipRect can only shrink the region, so the previous clip is dropped first; otherwise
  // successive clips would accumulate.
  SelectClipRgn(dc, nullptr);
  if (!clipped_) return;
  const rect area = clipRect();
  IntersectClipRect(dc, static_cast<int>(area.x), static_cast<int>(area.y), static_cast<int>(area.right()),
                    static_cast<int>(area.bottom()));
}

}  // namespace qvn
