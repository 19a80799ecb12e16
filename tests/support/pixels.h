// Reading and writing single pixels of a frame in the tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "ui/compositebuffer.h"

namespace qvn::test {

using px = std::array<uint8_t, 4>;  // blue, green, red, alpha

inline px at(const compositeBuffer& buf, int64_t x, int64_t y) {
  px p;
  std::memcpy(p.data(), buf.pixels + (y * buf.width + x) * 4, 4);
  return p;
}

inline void set(compositeBuffer& buf, int64_t x, int64_t y, px p) {
  std::memcpy(buf.pixels + (y * buf.width + x) * 4, p.data(), 4);
}

}  // namespace qvn::test
