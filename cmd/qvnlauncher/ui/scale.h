// The display scale: the window's layout is in 96-DPI units everywhere, and
// this is the one place where they become the monitor's pixels and back.
#pragma once

#include <cstdint>

#include "ui/geometry.h"

namespace qvn {

inline constexpr uint32_t kBaseDPI = 96;

struct displayScale {
  uint32_t dpi = kBaseDPI;

  constexpr bool identity() const { return dpi == kBaseDPI; }

  // Rounded to the nearest pixel. Rectangles map their edges, so that
  // rectangles which touch in layout units touch in pixels too.
  constexpr int64_t toDevice(int64_t v) const { return floorDiv(v * dpi + kBaseDPI / 2, kBaseDPI); }
  constexpr rect toDevice(const rect& r) const {
    const int64_t left = toDevice(r.x), top = toDevice(r.y);
    return {left, top, toDevice(r.x + r.w) - left, toDevice(r.y + r.h) - top};
  }
  // The layout unit a device pixel lies in: the last v with toDevice(v) <= d.
  constexpr int64_t toLayout(int64_t d) const { return floorDiv((2 * d + 1) * kBaseDPI - 1, 2 * int64_t{dpi}); }
  constexpr point toLayout(point p) const { return {toLayout(p.x), toLayout(p.y)}; }
  // A device length in layout units, rounded to the nearest (text extents).
  constexpr int64_t lengthToLayout(int64_t v) const { return floorDiv(v * kBaseDPI + dpi / 2, dpi); }

  friend constexpr bool operator==(const displayScale&, const displayScale&) = default;

 private:
  static constexpr int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
};

// A DPI the system reports is used between 50 % and 500 %; anything else
// (none, or a broken value) is taken as 100 %.
constexpr displayScale scaleForDPI(uint32_t dpi) {
  return displayScale{dpi >= kBaseDPI / 2 && dpi <= kBaseDPI * 5 ? dpi : kBaseDPI};
}

}  // namespace qvn
