/*
 * Turns a frame of blue-green-red-alpha bytes into a complete PNG in memory, then writes that to
 * disk in one call. The encoder reorders the pixels into rows, deflates them together, and wraps
 * header and data in chunks that each carry a length and a checksum. The output file is created
 * before encoding starts, so a path that cannot be opened costs no compression.
 */
#include "png.h"

#include <zlib.h>

#include "platform/files.h"

namespace qvn::ctl {

namespace {

// Most significant byte first, as PNG wants: a width of 800 goes out as 00 00 03 20.
void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// The length counts data alone, but the checksum covers the type as well, so start is taken after
// the length is written.
void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.append(type, 4).append(data);
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  put32(out, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

}  // namespace

std::string encodePNG(const uint8_t* pixels, int64_t width, int64_t height) {
  // Each row: filter type 0, then red, green, blue, alpha.
  std::string raw;
  // One filter byte per row and four per pixel: a 2 by 2 frame takes 2 * (1 + 8) = 18 bytes.
  raw.reserve(static_cast<size_t>(height * (1 + width * 4)));
  for (int64_t y = 0; y < height; ++y) {
    raw.push_back('\0');
    const uint8_t* p = pixels + y * width * 4;
    for (int64_t x = 0; x < width; ++x, p += 4) {
      raw.push_back(static_cast<char>(p[2]));
      raw.push_back(static_cast<char>(p[1]));
      raw.push_back(static_cast<char>(p[0]));
      raw.push_back(static_cast<char>(p[3]));
    }
  }
  // The worst-case size for this input goes in; compress2 puts the real length in its place, and
  // the resize cuts the buffer to it.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 6);
  packed.resize(packedSize);

  std::string header;
  put32(header, static_cast<uint32_t>(width));
  put32(header, static_cast<uint32_t>(height));
  // The explicit length keeps the zero bytes, where a plain C string would end after two.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter set, no interlace

  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

Status writePNG(const std::string& path, const uint8_t* pixels, int64_t width, int64_t height) {
  auto file = platform::openFile(path, platform::OpenMode::createTruncate);
  if (!file) return fail(wrap("create " + path, std::move(file.error())));
  if (auto written = file->write(encodePNG(pixels, width, height)); !written) {
    return fail(wrap("write " + path, std::move(written.error())));
  }
  return {};
}

}  // namespace qvn::ctl
