// Resampling of skin images for display scales above 100 %.
#pragma once

#include <cstdint>

#include "ui/skin.h"

namespace qvn {

// The image at width x height by bilinear filtering, pixel centres mapped onto
// pixel centres and the edges held. The pixels are premultiplied (a keyed
// pixel is all zero), so colour never exceeds alpha and a keyed edge fades
// out instead of bleeding its key into the body.
skinImage resampleBilinear(const skinImage& image, int64_t width, int64_t height);

}  // namespace qvn
