// PNG files of frames: 8-bit RGBA, written with zlib.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace qvn::ctl {

// pixels: width * height blue-green-red-alpha pixels, rows top-down.
std::string encodePNG(const uint8_t* pixels, int64_t width, int64_t height);
Status writePNG(const std::string& path, const uint8_t* pixels, int64_t width, int64_t height);

}  // namespace qvn::ctl
