/*
 * Turns the bytes of a BMP, read from disk or taken from the embedded assets, into top-down pixels
 * and measures their opaque part. Both ways of loading end in parseSkinBMP, which checks header,
 * dimensions and extent before it allocates, then decodes row by row. A load from a path reports
 * why it failed, while the embedded loads reduce a failure to an empty result. No state is kept
 * between calls.
 */
#include "ui/skin.h"

#include <algorithm>
#include <cstring>

#include "ui/embed.h"
#include "platform/wholefile.h"

namespace qvn {

namespace {

// The 14-byte file header and the 40-byte info header; the fields read below all end before it.
constexpr size_t kHeaderSize = 54;

// No bounds check: at + 3 must lie inside b. Each byte is widened before its shift, since a high
// byte shifted by 24 would not fit a signed int.
uint32_t u32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

int32_t i32(std::span<const uint8_t> b, size_t at) { return static_cast<int32_t>(u32(b, at)); }

uint16_t u16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// A 32-bit pixel's fourth byte is skipped, so opacity comes from the colour key alone.
void decodeRow(const uint8_t* in, uint8_t* out, int64_t width, size_t bytesPerPixel) {
  for (int64_t k = 0; k < width; ++k, in += bytesPerPixel, out += 4) {
    const uint8_t blue = in[0], green = in[1], red = in[2];
    // Only the exact key matches: red 254 with blue 255 stays opaque.
    if (red == 255 && green == 0 && blue == 255) {
      std::memset(out, 0, 4);
    } else {
      out[0] = blue, out[1] = green, out[2] = red, out[3] = 255;
    }
  }
}

}  // namespace

Result<skinImage> parseSkinBMP(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return fail("file too small for BMP header");
  if (bytes[0] != 'B' || bytes[1] != 'M') return fail("not a BMP file");
  const int32_t width = i32(bytes, 18);
  const int32_t height = i32(bytes, 22);
  // A negative height is valid and means the rows are stored top-down.
  if (width <= 0 || height == 0) {
    return fail("invalid BMP dimensions: " + std::to_string(width) + "x" + std::to_string(height));
  }
  const uint16_t bitsPerPixel = u16(bytes, 28);
  const size_t bytesPerPixel = bitsPerPixel / 8;
  if (bytesPerPixel != 3 && bytesPerPixel != 4) {
    return fail("unsupported BMP bit depth: " + std::to_string(bitsPerPixel));
  }
  // Widened before negation, because the lowest int32_t has no positive counterpart.
  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  if (width > kMaxSkinSide || rows > kMaxSkinSide) {
    return fail("BMP too large: " + std::to_string(width) + "x" + std::to_string(rows));
  }
  // The rows must lie inside the file: no reading past its end.
  const uint64_t dataOffset = u32(bytes, 10);
  // Stored rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and a stride
  // of 12.
  const uint64_t stride = (static_cast<uint64_t>(width) * bytesPerPixel + 3) & ~uint64_t{3};
  // The last row counts without its padding, so a file may end right after its last pixel. Two
  // such rows at offset 54 need 54 + 12 + 9 = 75 bytes.
  const uint64_t lastRowEnd = dataOffset + stride * static_cast<uint64_t>(rows - 1) +
                              static_cast<uint64_t>(width) * bytesPerPixel;
  if (lastRowEnd > bytes.size()) return fail("BMP pixel data extends past the end of the file");

  skinImage image{width, rows, std::vector<uint8_t>(static_cast<size_t>(width * rows * 4))};
  for (int64_t i = 0; i < rows; ++i) {
    // A positive height stores the bottom row first: of 3 rows, output row 0 comes from stored row
    // 2.
    const int64_t stored = height > 0 ? rows - 1 - i : i;
    decodeRow(bytes.data() + dataOffset + static_cast<uint64_t>(stored) * stride,
              image.pixels.data() + i * width * 4, width, bytesPerPixel);
  }
  return image;
}

Result<skinImage> loadSkinBMP(const std::string& path) {
  auto bytes = platform::readWholeFile(path);
  if (!bytes) return fail(wrap("read " + path, std::move(bytes.error())));
  return parseSkinBMP(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
}

}  // namespace qvn

namespace qvn {

std::optional<skinImage> loadEmbeddedAsset(std::string_view name) {
  const auto bytes = embeddedFile("assets/" + std::string(name));
  if (!bytes) return std::nullopt;
  auto image = parseSkinBMP(*bytes);
  if (!image) return std::nullopt;
  return std::move(*image);
}

bodyBounds computeBodyBounds(const skinImage& skin) {
  // Starts inverted so that the first opaque pixel sets left and top; a lone one at (3, 5) gives
  // left = right = 3 and top = bottom = 5.
  bodyBounds b{skin.width, skin.height, 0, 0};
  for (int64_t y = 0; y < skin.height; ++y) {
    const uint8_t* row = skin.pixels.data() + y * skin.width * 4;
    for (int64_t x = 0; x < skin.width; ++x) {
      if (row[x * 4 + 3] == 0) continue;
      b.left = std::min(b.left, x), b.right = std::max(b.right, x);
      b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

std::optional<skinImage> loadEmbeddedSkin() { return loadEmbeddedAsset("skin.bmp"); }

}  // namespace qvn
