#include "ui/resample.h"

#include <algorithm>
#include <vector>

namespace qvn {

namespace {

// Where each target pixel samples its source along one axis: the lower
// source index and the upper one's weight, out of 256.
struct tap {
  int64_t lower;
  int64_t upper;
  uint32_t weight;
};

std::vector<tap> taps(int64_t from, int64_t to) {
  std::vector<tap> out(static_cast<size_t>(to));
  for (int64_t i = 0; i < to; ++i) {
    // Source position of the target pixel's centre, in 1/256 of a pixel.
    const int64_t pos = std::clamp<int64_t>(((2 * i + 1) * from * 256 / to - 256) / 2, 0, (from - 1) * 256);
    const int64_t lower = pos >> 8;
    out[static_cast<size_t>(i)] = {lower, std::min(lower + 1, from - 1), static_cast<uint32_t>(pos & 255)};
  }
  return out;
}

}  // namespace

skinImage resampleBilinear(const skinImage& image, int64_t width, int64_t height) {
  skinImage out{std::max<int64_t>(width, 0), std::max<int64_t>(height, 0), {}};
  out.pixels.resize(static_cast<size_t>(out.width * out.height * 4));
  if (image.width <= 0 || image.height <= 0 || out.pixels.empty()) return out;
  const std::vector<tap> cols = taps(image.width, out.width), rows = taps(image.height, out.height);
  const uint8_t* src = image.pixels.data();
  uint8_t* dst = out.pixels.data();
  for (const tap& row : rows) {
    const uint8_t* top = src + row.lower * image.width * 4;
    const uint8_t* bottom = src + row.upper * image.width * 4;
    const uint32_t wy = row.weight;
    for (const tap& col : cols) {
      const uint32_t wx = col.weight;
      const uint32_t w00 = (256 - wx) * (256 - wy), w01 = wx * (256 - wy), w10 = (256 - wx) * wy, w11 = wx * wy;
      const uint8_t *a = top + col.lower * 4, *b = top + col.upper * 4;
      const uint8_t *c = bottom + col.lower * 4, *d = bottom + col.upper * 4;
      // The same weights and rounding on every channel keep colour <= alpha.
      for (int k = 0; k < 4; ++k) {
        *dst++ = static_cast<uint8_t>((a[k] * w00 + b[k] * w01 + c[k] * w10 + d[k] * w11 + 32768) >> 16);
      }
    }
  }
  return out;
}

}  // namespace qvn
