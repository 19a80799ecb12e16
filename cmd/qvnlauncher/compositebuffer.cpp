/*
 * Draws into a block of 32-bit pixels, stored as blue, green, red, alpha in rows of width * 4
 * bytes without padding. Each drawing method clips to the buffer and does nothing while pixels is
 * null, the state that destroy() and a move leave behind. Copies and fills overwrite alpha along
 * with colour, blending leaves it opaque, and fixAlpha() repairs coloured pixels whose alpha is
 * zero, so it belongs after the drawing that leaves them so.
 */
#include "compositebuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qvn {

namespace {

// Half-open: begin is inside, end is not.
struct range {
  int64_t begin;
  int64_t end;
  bool empty() const { return end <= begin; }
};

// [pos, pos + len) clipped to [0, limit), without overflowing.
range clip(int64_t pos, int64_t len, int64_t limit) {
  if (len <= 0 || pos >= limit) return {0, 0};
  int64_t end;
  // With len positive, only a sum too large can overflow, so limit is the right end then too. For
  // limit 10, pos -5 and len 20 give [0, 10); pos -20 and len 5 give end -15, which empty()
  // catches.
  if (__builtin_add_overflow(pos, len, &end) || end > limit) end = limit;
  return {std::max<int64_t>(pos, 0), end};
}

}  // namespace

// The assignment calls destroy() on this new object first, so the members need their empty initial
// values by then.
compositeBuffer::compositeBuffer(compositeBuffer&& other) noexcept { *this = std::move(other); }

compositeBuffer& compositeBuffer::operator=(compositeBuffer&& other) noexcept {
  if (this == &other) return *this;
  destroy();
  // Each handle is taken and nulled in other, so the two objects never release the same one.
  hdc = std::exchange(other.hdc, nullptr);
  hBitmap = std::exchange(other.hBitmap, nullptr);
  pixels = std::exchange(other.pixels, nullptr);
  width = std::exchange(other.width, 0);
  height = std::exchange(other.height, 0);
  oldBmp = std::exchange(other.oldBmp, nullptr);
  memory_ = std::move(other.memory_);  // moving keeps the heap block, so pixels stays valid
  return *this;
}

void compositeBuffer::destroy() {
  // Must come before the handles are nulled, or they could no longer be released. width and height
  // keep their values.
  releasePlatformObjects();
  hdc = hBitmap = oldBmp = nullptr;
  pixels = nullptr;
  memory_ = {};
}

void compositeBuffer::blitSkin(const skinImage* image) {
  if (image == nullptr || pixels == nullptr) return;
  const int64_t rows = std::min(height, image->height);
  const size_t rowBytes = static_cast<size_t>(std::min(width, image->width)) * 4;
  // Row by row, because the strides can differ: an image 1000 wide in a buffer 800 wide copies
  // 3200 bytes per row but steps 4000 in the source.
  for (int64_t y = 0; y < rows; ++y) {
    std::memcpy(pixels + y * width * 4, image->pixels.data() + y * image->width * 4, rowBytes);
  }
}

void compositeBuffer::blitSkinRegion(const skinImage* image, int64_t srcX, int64_t srcY, int64_t w, int64_t h,
                                     int64_t dstX, int64_t dstY) {
  if (image == nullptr || pixels == nullptr || w <= 0) return;
  // Positions left of either edge are clipped like the right edges are.
  if (const int64_t cut = std::max({int64_t{0}, -srcX, -dstX}); cut > 0) {
    if (cut >= w) return;
    // Both positions move together, so source and target stay aligned: srcX -3, dstX 5, w 10
    // become 0, 8, 7.
    srcX += cut, dstX += cut, w -= cut;
  }
  int64_t count = w;
  if (image->width - srcX < count) count = image->width - srcX;
  if (width - dstX < count) count = width - dstX;
  // Negative when a start lies past a right edge; the cast to size_t below would make that huge.
  if (count <= 0) return;
  for (int64_t i = 0; i < h; ++i) {
    const int64_t sy = srcY + i, dy = dstY + i;
    // Skips instead of stopping, since rows above the top edge can be followed by visible ones.
    if (sy < 0 || sy >= image->height || dy < 0 || dy >= height) continue;
    std::memcpy(pixels + (dy * width + dstX) * 4, image->pixels.data() + (sy * image->width + srcX) * 4,
                static_cast<size_t>(count) * 4);
  }
}

void compositeBuffer::fillRect(int64_t x, int64_t y, int64_t w, int64_t h, uint8_t r, uint8_t g, uint8_t b,
                               uint8_t a) {
  const range cols = clip(x, w, width), rows = clip(y, h, height);
  if (pixels == nullptr || cols.empty() || rows.empty()) return;
  const uint32_t value = uint32_t{b} | uint32_t{g} << 8 | uint32_t{r} << 16 | uint32_t{a} << 24;
  for (int64_t row = rows.begin; row < rows.end; ++row) {
    uint8_t* p = pixels + (row * width + cols.begin) * 4;
    for (int64_t col = cols.begin; col < cols.end; ++col, p += 4) std::memcpy(p, &value, 4);
  }
}

void compositeBuffer::blendRect(int64_t x, int64_t y, int64_t w, int64_t h, uint8_t r, uint8_t g, uint8_t b,
                                uint8_t a) {
  const range cols = clip(x, w, width), rows = clip(y, h, height);
  if (pixels == nullptr || cols.empty() || rows.empty()) return;
  // The weights a and keep add up to 255, so no channel can exceed 255. Blue 200 at a 128 over 100
  // gives (25600 + 12700) / 255 = 150.
  const unsigned keep = 255u - a;
  const unsigned cb = b * a, cg = g * a, cr = r * a;
  for (int64_t row = rows.begin; row < rows.end; ++row) {
    uint8_t* p = pixels + (row * width + cols.begin) * 4;
    for (int64_t col = cols.begin; col < cols.end; ++col, p += 4) {
      p[0] = static_cast<uint8_t>((cb + p[0] * keep) / 255);
      p[1] = static_cast<uint8_t>((cg + p[1] * keep) / 255);
      p[2] = static_cast<uint8_t>((cr + p[2] * keep) / 255);
      p[3] = 255;
    }
  }
}

void compositeBuffer::fixAlpha() {
  if (pixels == nullptr) return;
  const size_t count = static_cast<size_t>(width * height);
  for (size_t i = 0; i < count; ++i) {
    uint32_t p;
    std::memcpy(&p, pixels + i * 4, 4);
    // 0x00112233 becomes 0xFF112233. An all-zero pixel stays transparent, and so does black drawn
    // with zero alpha, which looks the same.
    if (p != 0 && (p >> 24) == 0) {
      p |= 0xFF000000u;
      std::memcpy(pixels + i * 4, &p, 4);
    }
  }
}

}  // namespace qvn
