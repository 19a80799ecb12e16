// The off-screen frame: 32-bit top-down blue-green-red-alpha pixels, with the
// platform drawing context that text drawing and the window update use. All
// pixel operations work on the pixel memory directly.
//
// Drawing operations take layout units (96 DPI); the buffer holds the frame
// at its display scale, and its operations turn units into pixels through
// that scale alone. At 100 % both are the same.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/geometry.h"
#include "ui/scale.h"
#include "ui/skin.h"

namespace qvn {

class compositeBuffer {
 public:
  compositeBuffer() = default;
  compositeBuffer(compositeBuffer&& other) noexcept;
  compositeBuffer& operator=(compositeBuffer&& other) noexcept;
  compositeBuffer(const compositeBuffer&) = delete;
  compositeBuffer& operator=(const compositeBuffer&) = delete;
  ~compositeBuffer() { destroy(); }

  // Releases the platform objects; the buffer must not be drawn on afterwards.
  void destroy();

  // Copies an image to the top-left corner; null does nothing. Above 100 %
  // images are drawn resampled (bilinear); an image must stay unchanged and
  // alive while the buffer draws it, since its resampled copy is kept.
  void blitSkin(const skinImage* image);
  // Copies a w x h part of an image, clipped to both; keyed pixels are copied
  // as they are, so they make the buffer transparent there.
  void blitSkinRegion(const skinImage* image, int64_t srcX, int64_t srcY, int64_t w, int64_t h, int64_t dstX,
                      int64_t dstY);
  void fillRect(int64_t x, int64_t y, int64_t w, int64_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  // Not premultiplied; ignores and then sets the old alpha.
  void blendRect(int64_t x, int64_t y, int64_t w, int64_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  void fillRect(const rect& r, colour c, uint8_t a = 255) { fillRect(r.x, r.y, r.w, r.h, c.r, c.g, c.b, a); }
  void blendRect(const rect& r, colour c, uint8_t a) { blendRect(r.x, r.y, r.w, r.h, c.r, c.g, c.b, a); }
  // A 1-pixel opaque frame along the inside of r.
  void outlineRect(const rect& r, colour c);
  // Makes opaque every pixel with colour but alpha 0 (platform text leaves alpha 0).
  void fixAlpha();
  // The same repair only where a drawing since the last call may have left
  // colour with alpha 0 (text, a fill with alpha 0), a frame's last step:
  // every other operation leaves its pixels opaque or keyed (0,0,0,0), skin
  // images and their resampled copies included, so the rest of the frame needs
  // no pass of its own.
  void fixMarkedAlpha();
  // The platform's text output tells where it drew: box is the text's origin
  // and measured size in pixels. Glyphs may reach beyond it (overhangs,
  // accents): the repair covers a line height around it.
  void markText(const rect& box);

  // Limits every drawing operation, text included, to area: pixels outside it
  // keep their value. A frame that changes in one place is composed there alone.
  void setClip(const rect& area);
  void clearClip();
  // Where drawing lands, in pixels: the clip within the buffer, else the whole buffer.
  rect clipRect() const;
  // The whole frame in layout units.
  rect layoutBounds() const { return {0, 0, layoutWidth, layoutHeight}; }

  // Platform objects (HDC, HBITMAP on Windows; null natively).
  void* hdc = nullptr;
  void* hBitmap = nullptr;
  uint8_t* pixels = nullptr;
  int64_t width = 0;  // in pixels
  int64_t height = 0;
  void* oldBmp = nullptr;
  displayScale scale;
  int64_t layoutWidth = 0;  // in layout units
  int64_t layoutHeight = 0;

 private:
  friend compositeBuffer newCompositeBuffer(void* screenContext, int64_t width, int64_t height, displayScale scale);
  void releasePlatformObjects();
  // The platform drawing context's clip follows clipRect (text under GDI).
  void applyPlatformClip();
  // Sets the size, in layout units and in pixels.
  void setSize(int64_t layoutW, int64_t layoutH, displayScale s);
  // r in pixels; at 100 % r itself.
  rect toDevice(int64_t x, int64_t y, int64_t w, int64_t h) const;
  void blitDevice(const skinImage& image, int64_t srcX, int64_t srcY, int64_t w, int64_t h, int64_t dstX, int64_t dstY);
  // The image as drawn at this buffer's scale.
  const skinImage& atScale(const skinImage& image);
  void fillDevice(const rect& r, uint32_t value);
  void blendDevice(const rect& r, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
  // area (in pixels) may hold colour with alpha 0 until fixMarkedAlpha.
  void markForRepair(const rect& area);

  rect clip_{};  // in pixels
  bool clipped_ = false;
  std::vector<uint8_t> memory_;  // the pixels where no platform bitmap holds them
  struct resampled {
    const skinImage* source;
    const uint8_t* sourcePixels;
    skinImage image;
  };
  std::vector<resampled> resampled_;
  std::vector<rect> repairAreas_;  // in pixels, within the clip they were drawn under
};

// A buffer of width x height layout units at the scale; screenContext is the
// platform's screen drawing context (an HDC on Windows, unused natively). A
// buffer whose platform objects could not be made has no pixels and must not
// be drawn on.
compositeBuffer newCompositeBuffer(void* screenContext, int64_t width, int64_t height, displayScale scale = {});

}  // namespace qvn
