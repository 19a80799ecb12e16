// Skin bitmaps from any bytes: an image that keeps its invariants, or an error.
#include <cstdlib>

#include "ui/skin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto image = qvn::parseSkinBMP({data, size});
  if (!image) return 0;
  if (image->width < 1 || image->height < 1 || image->width > qvn::kMaxSkinSide || image->height > qvn::kMaxSkinSide ||
      image->pixels.size() != static_cast<size_t>(image->width * image->height * 4)) {
    abort();
  }
  // Every pixel is transparent black or opaque.
  for (size_t i = 0; i < image->pixels.size(); i += 4) {
    const uint8_t* p = &image->pixels[i];
    if (p[3] == 0 ? (p[0] | p[1] | p[2]) != 0 : p[3] != 255) abort();
  }
  return 0;
}
