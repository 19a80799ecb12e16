/*
 * Compares a new frame with the pixels last shown and plans which window shows the difference.
 * take copies that difference into shown before choosing between patch and main window, so shown
 * is ahead of the main window wherever a patch is up. patch_ remembers that rectangle between
 * calls; take and fold hand it back for the main window when they clear it.
 */
#include "window/handover.h"

#include <algorithm>
#include <cstring>

namespace qvn {

namespace {

// Whole-word comparison: the C runtime's memcmp compares byte by byte on Windows.
bool samePixels(const uint8_t* a, const uint8_t* b, size_t bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < bytes; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool samePixel(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 4) == 0; }

bool opaque(const uint8_t* frame, int64_t width, const rect& r) {
  for (int64_t y = r.y; y < r.bottom(); ++y) {
    for (int64_t x = r.x; x < r.right(); ++x) {
      if (frame[(y * width + x) * 4 + 3] != 255) return false;
    }
  }
  return true;
}

bool inside(const rect& a, const rect& b) {
  return a.x >= b.x && a.y >= b.y && a.right() <= b.right() && a.bottom() <= b.bottom();
}

rect unite(const rect& a, const rect& b) {
  const int64_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

}  // namespace

rect changedArea(const uint8_t* shown, const uint8_t* frame, int64_t width, const rect& area) {
  // left and right start crossed over, so the first differing row sets both: differences at x 12
  // and 17 give left 12, right 18, width 6.
  int64_t top = -1, bottom = -1, left = area.right(), right = area.x;
  for (int64_t y = area.y; y < area.bottom(); ++y) {
    const size_t row = static_cast<size_t>((y * width + area.x) * 4);
    if (samePixels(shown + row, frame + row, static_cast<size_t>(area.w) * 4)) continue;
    if (top < 0) top = y;
    bottom = y + 1;
    // This row is known to differ within area, so both scans stop inside it without a bounds
    // check.
    int64_t x = area.x;
    while (samePixel(shown + (y * width + x) * 4, frame + (y * width + x) * 4)) ++x;
    left = std::min(left, x);
    x = area.right() - 1;
    while (samePixel(shown + (y * width + x) * 4, frame + (y * width + x) * 4)) --x;
    right = std::max(right, x + 1);
  }
  if (top < 0) return {};
  return {left, top, right - left, bottom - top};
}

frameHandover::plan frameHandover::take(uint8_t* shown, const uint8_t* frame, int64_t width, int64_t height,
                                        uint8_t alpha, const rect* changed, bool patchAllowed) {
  plan p;
  if (!known_ || alpha != alpha_ || width != width_ || height != height_) {
    std::memcpy(shown, frame, static_cast<size_t>(width * height * 4));
    known_ = true;
    width_ = width;
    height_ = height;
    alpha_ = alpha;
    p.whole = true;
    p.hidePatch = patch_.has_value();
    patch_.reset();
    return p;
  }
  rect area{0, 0, width, height};
  if (changed != nullptr) {
    // Clips to the frame: x -5 with width 20 becomes x 0 with width 15. A rectangle wholly outside
    // gets a zero size and counts as unchanged.
    const int64_t x = std::max<int64_t>(changed->x, 0), y = std::max<int64_t>(changed->y, 0);
    area = {x, y, std::max<int64_t>(0, std::min(changed->right(), width) - x),
            std::max<int64_t>(0, std::min(changed->bottom(), height) - y)};
  }
  const rect dirty = changedArea(shown, frame, width, area);
  if (dirty.w == 0) return p;
  for (int64_t y = dirty.y; y < dirty.bottom(); ++y) {
    const size_t at = static_cast<size_t>((y * width + dirty.x) * 4);
    std::memcpy(shown + at, frame + at, static_cast<size_t>(dirty.w) * 4);
  }
  // Over the main window's older pixels, only opaque ones show as they should.
  if (patchAllowed && alpha == 255 && dirty.w * dirty.h <= kMaxPatchPixels && opaque(frame, width, dirty) &&
      (!patch_ || inside(dirty, *patch_))) {
    // The patch keeps its first rectangle while later changes fall inside it, since the main
    // window still lacks the pixels there.
    if (!patch_) patch_ = dirty;
    p.patch = patch_;
    return p;
  }
  // The main window never got the patch's pixels, so its update covers both: patch 10,10 sized
  // 2x16 and change 40,12 sized 5x5 give 10,10 sized 35x16.
  p.main = patch_ ? unite(dirty, *patch_) : dirty;
  p.hidePatch = patch_.has_value();
  patch_.reset();
  return p;
}

std::optional<rect> frameHandover::fold() {
  const std::optional<rect> r = patch_;
  patch_.reset();
  return r;
}

}  // namespace qvn
