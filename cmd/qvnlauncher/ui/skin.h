// Skin bitmaps: Windows BMP files (24 or 32 bits) in which magenta marks the
// transparent pixels, decoded to top-down blue-green-red-alpha pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qvn {

struct skinImage {
  int64_t width = 0;
  int64_t height = 0;
  // width * height * 4 bytes; every pixel is (0,0,0,0) or opaque.
  std::vector<uint8_t> pixels;
};

// Larger images are refused before anything is allocated.
inline constexpr int64_t kMaxSkinSide = 16384;

Result<skinImage> parseSkinBMP(std::span<const uint8_t> bytes);
Result<skinImage> loadSkinBMP(const std::string& path);

// The bounding box of a skin's opaque pixels, edges included. Without opaque
// pixels it stays at its start: left = width, top = height, right = bottom = 0.
struct bodyBounds {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
};
bodyBounds computeBodyBounds(const skinImage& skin);

// The built-in skin; nothing when it cannot be decoded.
std::optional<skinImage> loadEmbeddedSkin();
// A built-in image by file name, such as "exit_0.bmp"; nothing when there is
// no such image or it cannot be decoded.
std::optional<skinImage> loadEmbeddedAsset(std::string_view name);

}  // namespace qvn
