// Small value types for the frame's layout: points, rectangles and colours.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qvn {

struct point {
  int64_t x = 0, y = 0;
  friend constexpr bool operator==(const point&, const point&) = default;
};

// A rectangle in frame pixels. Its left and top edges are inside, its right and
// bottom edges outside: the one hit test of the launcher.
struct rect {
  int64_t x = 0, y = 0, w = 0, h = 0;

  constexpr bool contains(int64_t px, int64_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  constexpr int64_t right() const { return x + w; }
  constexpr int64_t bottom() const { return y + h; }
  friend constexpr bool operator==(const rect&, const rect&) = default;
};

// The part of a that lies inside b (empty when none).
constexpr rect intersect(const rect& a, const rect& b) {
  const int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int64_t right = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
  if (right <= left || bottom <= top) return {left, top, 0, 0};
  return {left, top, right - left, bottom - top};
}

// An opaque colour, written #RRGGBB in the layout's descriptions.
struct colour {
  uint8_t r = 0, g = 0, b = 0;
  friend constexpr bool operator==(const colour&, const colour&) = default;
};

// colour from 0xRRGGBB.
constexpr colour rgb(uint32_t hex) {
  return {static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8), static_cast<uint8_t>(hex)};
}

}  // namespace qvn
