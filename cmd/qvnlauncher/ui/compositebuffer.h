// The off-screen frame: 32-bit top-down blue-green-red-alpha pixels, with the
// platform drawing context that text drawing and the window update use. All
// pixel operations work on the pixel memory directly.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/geometry.h"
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

  // Copies an image to the top-left corner; null does nothing.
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

  // Limits every drawing operation, text included, to area: pixels outside it
  // keep their value. A frame that changes in one place is composed there alone.
  void setClip(const rect& area);
  void clearClip();
  // Where drawing lands: the clip within the buffer, else the whole buffer.
  rect clipRect() const;

  // Platform objects (HDC, HBITMAP on Windows; null natively).
  void* hdc = nullptr;
  void* hBitmap = nullptr;
  uint8_t* pixels = nullptr;
  int64_t width = 0;
  int64_t height = 0;
  void* oldBmp = nullptr;

 private:
  friend compositeBuffer newCompositeBuffer(void* screenContext, int64_t width, int64_t height);
  void releasePlatformObjects();
  // The platform drawing context's clip follows clipRect (text under GDI).
  void applyPlatformClip();
  rect clip_{};
  bool clipped_ = false;
  std::vector<uint8_t> memory_;  // the pixels where no platform bitmap holds them
};

// A buffer of the given size; screenContext is the platform's screen drawing
// context (an HDC on Windows, unused natively). A buffer whose platform
// objects could not be made has no pixels and must not be drawn on.
compositeBuffer newCompositeBuffer(void* screenContext, int64_t width, int64_t height);

}  // namespace qvn
