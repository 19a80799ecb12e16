/*
 * Draws images, fills and blends into the frame's pixel memory and repairs the alpha that some
 * drawing leaves at 0. Public operations turn layout units into pixels with toDevice, then the
 * device-level helpers cut the result to clipRect and write row by row. Drawing that may leave
 * colour with alpha 0 is noted by markForRepair, and fixMarkedAlpha later works through that list
 * and empties it. Size, scale and clip are shared by all of these, so they must be set before
 * drawing starts.
 */
#include "ui/compositebuffer.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <utility>

#include "ui/resample.h"

namespace qvn {

namespace {

// Half-open. The end may lie before the beginning after clipping, which counts as empty, so
// callers test empty() before using the difference as a size.
struct range {
  int64_t begin;
  int64_t end;
  bool empty() const { return end <= begin; }
};

// [pos, pos + len) clipped to [0, limit), without overflowing.
range clip(int64_t pos, int64_t len, int64_t limit) {
  if (len <= 0 || pos >= limit) return {0, 0};
  int64_t end;
  // With len above 0 the sum can only overflow upwards, so the limit is the right end.
  if (__builtin_add_overflow(pos, len, &end) || end > limit) end = limit;
  // clip(-5, 20, 100) gives {0, 15}; clip(-30, 20, 100) gives {0, -10}, which is empty.
  return {std::max<int64_t>(pos, 0), end};
}

range within(range r, int64_t lo, int64_t hi) { return {std::max(r.begin, lo), std::min(r.end, hi)}; }

}  // namespace

// Only records the sizes. The pixel memory must match them: rows are width * 4 bytes apart,
// without padding.
void compositeBuffer::setSize(int64_t layoutW, int64_t layoutH, displayScale s) {
  scale = s;
  layoutWidth = layoutW;
  layoutHeight = layoutH;
  width = s.toDevice(layoutW);
  height = s.toDevice(layoutH);
}

rect compositeBuffer::toDevice(int64_t x, int64_t y, int64_t w, int64_t h) const {
  if (scale.identity()) return {x, y, w, h};
  if (w <= 0 || h <= 0) return {};
  // Far outside the frame is as good as at its edge, and keeps the products in range.
  static constexpr int64_t kReach = int64_t{1} << 32;
  // Edges are clamped rather than lengths, so a rectangle from -2^40 to 2^40 still covers the
  // whole frame, while one wholly beyond the reach shrinks to zero width.
  const auto edges = [](int64_t pos, int64_t len) {
    int64_t end;
    if (__builtin_add_overflow(pos, len, &end)) end = kReach;
    return std::pair{std::clamp(pos, -kReach, kReach), std::clamp(end, -kReach, kReach)};
  };
  const auto [left, right] = edges(x, w);
  const auto [top, bottom] = edges(y, h);
  return scale.toDevice(rect{left, top, right - left, bottom - top});
}

// Replaces any earlier clip rather than nesting in it. The area is stored as converted, and
// clipRect cuts it to the buffer at each use.
void compositeBuffer::setClip(const rect& area) {
  clip_ = toDevice(area.x, area.y, area.w, area.h);
  clipped_ = true;
  applyPlatformClip();
}

void compositeBuffer::clearClip() {
  clipped_ = false;
  applyPlatformClip();
}

// The result lies within the buffer, and the drawing loops rely on that for their bounds. An empty
// clip gives all zeros, so nothing is drawn.
rect compositeBuffer::clipRect() const {
  if (!clipped_) return {0, 0, width, height};
  const range cols = clip(clip_.x, clip_.w, width), rows = clip(clip_.y, clip_.h, height);
  if (cols.empty() || rows.empty()) return {};
  return {cols.begin, rows.begin, cols.end - cols.begin, rows.end - rows.begin};
}

// The member defaults are already in place here, so the assignment's destroy() finds an empty
// buffer.
compositeBuffer::compositeBuffer(compositeBuffer&& other) noexcept { *this = std::move(other); }

compositeBuffer& compositeBuffer::operator=(compositeBuffer&& other) noexcept {
  if (this == &other) return *this;
  destroy();
  hdc = std::exchange(other.hdc, nullptr);
  hBitmap = std::exchange(other.hBitmap, nullptr);
  pixels = std::exchange(other.pixels, nullptr);
  width = std::exchange(other.width, 0);
  height = std::exchange(other.height, 0);
  oldBmp = std::exchange(other.oldBmp, nullptr);
  scale = std::exchange(other.scale, {});
  layoutWidth = std::exchange(other.layoutWidth, 0);
  layoutHeight = std::exchange(other.layoutHeight, 0);
  memory_ = std::move(other.memory_);  // moving keeps the heap block, so pixels stays valid
  clip_ = other.clip_;
  clipped_ = std::exchange(other.clipped_, false);
  // The copies are keyed by the source images' addresses, not the buffer's, so they stay usable
  // after the move.
  resampled_ = std::move(other.resampled_);
  repairAreas_ = std::move(other.repairAreas_);
  return *this;
}

// The lines are one layout unit thick, so they grow with the scale. The corners are filled twice,
// which is harmless as the fill is opaque.
void compositeBuffer::outlineRect(const rect& r, colour c) {
  fillRect({r.x, r.y, r.w, 1}, c);
  fillRect({r.x, r.bottom() - 1, r.w, 1}, c);
  fillRect({r.x, r.y, 1, r.h}, c);
  fillRect({r.right() - 1, r.y, 1, r.h}, c);
}

void compositeBuffer::destroy() {
  // Must come before the handles are cleared below. The null pixels then turn later fills, blends
  // and blits into no-ops.
  releasePlatformObjects();
  hdc = hBitmap = oldBmp = nullptr;
  pixels = nullptr;
  memory_ = {};
  resampled_ = {};
  repairAreas_ = {};
}

const skinImage& compositeBuffer::atScale(const skinImage& image) {
  if (scale.identity()) return image;
  for (const resampled& r : resampled_) {
    // Comparing the pixel address too means that an image object given a new pixel block is
    // resampled again.
    if (r.source == &image && r.sourcePixels == image.pixels.data()) return r.image;
  }
  skinImage scaled = resampleBilinear(image, scale.toDevice(image.width), scale.toDevice(image.height));
  // The reference points into the vector and may dangle once another image is added, so callers
  // use it at once and do not keep it.
  return resampled_.emplace_back(resampled{&image, image.pixels.data(), std::move(scaled)}).image;
}

void compositeBuffer::blitSkin(const skinImage* image) {
  if (image == nullptr || pixels == nullptr) return;
  const skinImage& shown = atScale(*image);
  const rect area = clipRect();
  const int64_t rowEnd = std::min(area.bottom(), shown.height), colEnd = std::min(area.right(), shown.width);
  // A negative width would turn into a huge byte count in the cast below.
  if (colEnd <= area.x) return;
  const size_t rowBytes = static_cast<size_t>(colEnd - area.x) * 4;
  for (int64_t y = area.y; y < rowEnd; ++y) {
    // The image sits at the origin, so the same x and y index both sides; only the row lengths
    // differ.
    std::memcpy(pixels + (y * width + area.x) * 4, shown.pixels.data() + (y * shown.width + area.x) * 4, rowBytes);
  }
}

void compositeBuffer::blitSkinRegion(const skinImage* image, int64_t srcX, int64_t srcY, int64_t w, int64_t h,
                                     int64_t dstX, int64_t dstY) {
  if (image == nullptr || pixels == nullptr || w <= 0) return;
  if (scale.identity()) return blitDevice(*image, srcX, srcY, w, h, dstX, dstY);
  const rect src = toDevice(srcX, srcY, w, h), dst = toDevice(dstX, dstY, w, h);
  // Source and destination are converted separately and may differ in size; the smaller size keeps
  // the copy within both.
  blitDevice(atScale(*image), src.x, src.y, std::min(src.w, dst.w), std::min(src.h, dst.h), dst.x, dst.y);
}

void compositeBuffer::blitDevice(const skinImage& image, int64_t srcX, int64_t srcY, int64_t w, int64_t h,
                                 int64_t dstX, int64_t dstY) {
  if (w <= 0) return;
  // Positions left of either edge are clipped like the right edges are.
  if (const int64_t cut = std::max({int64_t{0}, -srcX, -dstX}); cut > 0) {
    // With srcX 0, dstX -10 and w 59 the cut is 10, leaving srcX 10, dstX 0 and w 49.
    if (cut >= w) return;
    srcX += cut, dstX += cut, w -= cut;
  }
  const rect area = clipRect();
  // The same cut for the clip's left edge; source and destination move together so that the
  // visible part does not shift.
  if (const int64_t cut = area.x - dstX; cut > 0) {
    if (cut >= w) return;
    srcX += cut, dstX += cut, w -= cut;
  }
  int64_t count = w;
  if (image.width - srcX < count) count = image.width - srcX;
  if (area.right() - dstX < count) count = area.right() - dstX;
  if (count <= 0) return;
  for (int64_t i = 0; i < h; ++i) {
    const int64_t sy = srcY + i, dy = dstY + i;
    // Rows are tested one at a time, so a part reaching above or below the image or the clip loses
    // just those rows.
    if (sy < 0 || sy >= image.height || dy < area.y || dy >= area.bottom()) continue;
    std::memcpy(pixels + (dy * width + dstX) * 4, image.pixels.data() + (sy * image.width + srcX) * 4,
                static_cast<size_t>(count) * 4);
  }
}

void compositeBuffer::fillRect(int64_t x, int64_t y, int64_t w, int64_t h, uint8_t r, uint8_t g, uint8_t b,
                               uint8_t a) {
  // Blue goes in the lowest byte, so on a little-endian machine the bytes land as blue, green,
  // red, alpha: red 0x11, green 0x22, blue 0x33, alpha 255 is 0xFF112233.
  fillDevice(toDevice(x, y, w, h), uint32_t{b} | uint32_t{g} << 8 | uint32_t{r} << 16 | uint32_t{a} << 24);
}

void compositeBuffer::fillDevice(const rect& target, uint32_t value) {
  const rect area = clipRect();
  const range cols = within(clip(target.x, target.w, width), area.x, area.right());
  const range rows = within(clip(target.y, target.h, height), area.y, area.bottom());
  if (pixels == nullptr || cols.empty() || rows.empty()) return;
  for (int64_t row = rows.begin; row < rows.end; ++row) {
    uint8_t* p = pixels + (row * width + cols.begin) * 4;
    for (int64_t col = cols.begin; col < cols.end; ++col, p += 4) std::memcpy(p, &value, 4);
  }
  // An all-zero fill is meant to stay transparent and the repair would leave it alone, so it is
  // not marked.
  if (value >> 24 == 0 && value != 0) {
    markForRepair({cols.begin, rows.begin, cols.end - cols.begin, rows.end - rows.begin});
  }
}

void compositeBuffer::blendRect(int64_t x, int64_t y, int64_t w, int64_t h, uint8_t r, uint8_t g, uint8_t b,
                                uint8_t a) {
  blendDevice(toDevice(x, y, w, h), r, g, b, a);
}

void compositeBuffer::blendDevice(const rect& target, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const rect area = clipRect();
  const range cols = within(clip(target.x, target.w, width), area.x, area.right());
  const range rows = within(clip(target.y, target.h, height), area.y, area.bottom());
  if (pixels == nullptr || cols.empty() || rows.empty()) return;
  // Each channel becomes (colour * a + old * keep) / 255. The sum is at most 255 * 255 = 65025,
  // which fits the 16-bit lanes used below.
  const unsigned keep = 255u - a;
  const unsigned cb = b * a, cg = g * a, cr = r * a;
  // floor(x / 255) for x up to 255 * 255, without a division.
  const auto div255 = [](unsigned x) { return static_cast<uint8_t>((x + 1 + (x >> 8)) >> 8); };
  for (int64_t row = rows.begin; row < rows.end; ++row) {
    uint8_t* p = pixels + (row * width + cols.begin) * 4;
    int64_t col = cols.begin;
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes: blue, green, red, alpha twice per half.
    const __m128i zero = _mm_setzero_si128();
    // Values above 32767 turn negative as short, but the low 16 bits are the same and the shifts
    // below are unsigned, so the result is unaffected.
    const __m128i keepLanes = _mm_set1_epi16(static_cast<short>(keep));
    const __m128i colourLanes = _mm_setr_epi16(static_cast<short>(cb), static_cast<short>(cg), static_cast<short>(cr), 0,
                                               static_cast<short>(cb), static_cast<short>(cg), static_cast<short>(cr), 0);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const auto blendHalf = [&](__m128i lanes) {
      const __m128i x = _mm_add_epi16(_mm_mullo_epi16(lanes, keepLanes), colourLanes);
      // The same division as div255. At the largest x, 65025 + 1 + 254 = 65280 does not wrap, and
      // the shift gives 255.
      return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    };
    for (; col + 4 <= cols.end; col += 4, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i mixed = _mm_packus_epi16(blendHalf(_mm_unpacklo_epi8(v, zero)), blendHalf(_mm_unpackhi_epi8(v, zero)));
      // The alpha lane holds a scaled old alpha at this point; the OR makes it 255 whatever it
      // was.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(mixed, opaque));
    }
#endif
    // Takes the last 0 to 3 pixels of the row, or the whole row without SSE2, with the same
    // arithmetic.
    for (; col < cols.end; ++col, p += 4) {
      p[0] = div255(cb + p[0] * keep);
      p[1] = div255(cg + p[1] * keep);
      p[2] = div255(cr + p[2] * keep);
      p[3] = 255;
    }
  }
}

namespace {

#if defined(__SSE2__)
// The repair rule on four pixels: alpha 255 where it is 0 and the colour is not black.
__m128i repairAlpha(__m128i v) {
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  const __m128i transparent = _mm_cmpeq_epi32(_mm_and_si128(v, alphaMask), zero);
  const __m128i black = _mm_cmpeq_epi32(v, zero);
  // 0x00112233 becomes 0xFF112233; 0x00000000 is masked out and stays transparent.
  return _mm_or_si128(v, _mm_andnot_si128(black, _mm_and_si128(transparent, alphaMask)));
}

// The same on eight pixels, where the processor has AVX2 (chosen at run time:
// the program itself targets every x86-64 processor).
__attribute__((target("avx2"))) size_t repairAlphaAVX2(uint8_t* base, size_t count) {
  const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    auto* at = reinterpret_cast<__m256i*>(base + i * 4);
    const __m256i v = _mm256_loadu_si256(at);
    const __m256i transparent = _mm256_cmpeq_epi32(_mm256_and_si256(v, alphaMask), zero);
    const __m256i black = _mm256_cmpeq_epi32(v, zero);
    _mm256_storeu_si256(at, _mm256_or_si256(v, _mm256_andnot_si256(black, _mm256_and_si256(transparent, alphaMask))));
  }
  return i;
}

// Must be true before repairAlphaAVX2 is called, since other processors cannot execute its
// instructions. The answer is worked out once and kept.
bool hasAVX2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

// The repair rule on count pixels from base.
void repairAlphaRun(uint8_t* const base, const size_t count) {
  // The pass runs over the texts of every frame: whole vectors of pixels at a time.
  size_t i = 0;
#if defined(__SSE2__)
  // Returns how many pixels it did, a multiple of 8. Of 30 pixels it does 24, the loop below 4 and
  // the last loop 2.
  if (hasAVX2()) i = repairAlphaAVX2(base, count);
  for (; i + 4 <= count; i += 4) {
    auto* at = reinterpret_cast<__m128i*>(base + i * 4);
    _mm_storeu_si128(at, repairAlpha(_mm_loadu_si128(at)));
  }
#endif
  for (; i < count; ++i) {
    uint8_t* p = base + i * 4;
    if (p[3] == 0 && (p[0] | p[1] | p[2]) != 0) p[3] = 255;
  }
}

// The repair rule on area, which lies within the buffer of the given width.
void repairAlphaArea(uint8_t* pixels, int64_t width, const rect& area) {
  if (area.w <= 0 || area.h <= 0) return;
  // Whole rows are one run of pixels.
  if (area.x == 0 && area.w == width) {
    repairAlphaRun(pixels + area.y * width * 4, static_cast<size_t>(area.w * area.h));
    return;
  }
  for (int64_t y = area.y; y < area.bottom(); ++y) {
    repairAlphaRun(pixels + (y * width + area.x) * 4, static_cast<size_t>(area.w));
  }
}

// The smallest rectangle holding both.
rect bounding(const rect& a, const rect& b) {
  const int64_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  return {left, top, std::max(a.right(), b.right()) - left, std::max(a.bottom(), b.bottom()) - top};
}

// A frame draws a few dozen texts; a buffer drawn on without repairs merges
// its areas past this many, and so holds a bounded list.
constexpr size_t kMaxRepairAreas = 64;

}  // namespace

void compositeBuffer::fixAlpha() {
  if (pixels != nullptr) repairAlphaArea(pixels, width, clipRect());
}

void compositeBuffer::markText(const rect& box) {
  if (box.w < 0 || box.h <= 0) return;
  const int64_t margin = box.h;
  // A 100 x 16 box at (50, 40) marks 132 x 48 at (34, 24). A box of width 0 is still marked, with
  // its margin.
  markForRepair({box.x - margin, box.y - margin, box.w + 2 * margin, box.h + 2 * margin});
}

void compositeBuffer::markForRepair(const rect& area) {
  // Cut to the clip now in force, since drawing could not have changed pixels outside it.
  const rect drawn = intersect(area, clipRect());
  if (drawn.w <= 0 || drawn.h <= 0) return;
  if (repairAreas_.size() < kMaxRepairAreas) {
    repairAreas_.push_back(drawn);
  } else {
    // The merged area may take in pixels no text touched, which costs time but changes only those
    // with colour and alpha 0.
    repairAreas_.back() = bounding(repairAreas_.back(), drawn);
  }
}

// Call it before the clip is narrowed or moved: what lies outside the current clip is skipped, yet
// the list is emptied all the same. Overlapping areas do no harm, as a repaired pixel no longer
// meets the rule.
void compositeBuffer::fixMarkedAlpha() {
  if (pixels != nullptr) {
    const rect area = clipRect();
    for (const rect& drawn : repairAreas_) repairAlphaArea(pixels, width, intersect(drawn, area));
  }
  repairAreas_.clear();
}

}  // namespace qvn
