/*
 * Runs ctl::previewCommand in process, with string streams for its output, and reads the PNG it
 * wrote back through a small zlib-based decoder, so that single pixels of the frame can be
 * compared. The tests also pin the exit codes: 0 for a written frame, 2 for unusable options, 1
 * when the output file cannot be created.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <sstream>

#include "commands.h"
#include "png.h"
#include "testsupport.h"

namespace qvn {
namespace {

struct image {
  uint32_t width = 0, height = 0;
  std::string rgba;  // rows top-down
  std::array<uint8_t, 4> at(uint32_t x, uint32_t y) const {
    const char* p = &rgba[(y * width + x) * 4];
    return {uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3])};
  }
};

// PNG numbers are big-endian. The uint8_t casts keep a byte of 0x80 or more from being
// sign-extended over the higher bits.
uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}

// Reads back the PNGs qvnctl writes: 8-bit RGBA, unfiltered rows, checked CRCs.
image decodePNG(const std::string& png) {
  image img;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::string packed;
  // A chunk is its data plus 12 bytes: length, type and CRC, 4 each. The loop stops when fewer
  // than 12 bytes remain.
  for (size_t pos = 8; pos + 12 <= png.size();) {
    const uint32_t len = be32(png, pos);
    const std::string type = png.substr(pos + 4, 4);
    const std::string data = png.substr(pos + 8, len);
    // The CRC covers the type and the data but not the length, hence the start at pos + 4.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + pos + 4), len + 4);
    EXPECT_EQ(be32(png, pos + 8 + len), crc) << type;
    if (type == "IHDR") {
      img.width = be32(data, 0), img.height = be32(data, 4);
      EXPECT_EQ(data.substr(8, 5), std::string("\x08\x06\x00\x00\x00", 5));
    }
    // The IDAT chunks together hold one zlib stream, so they are joined before unpacking.
    if (type == "IDAT") packed += data;
    pos += 12 + len;
  }
  // Each row has a filter byte ahead of its pixels: 1 + 720 * 4 = 2881 bytes for a 720-pixel row.
  std::string raw(size_t(img.height) * (1 + img.width * 4), '\0');
  uLongf rawSize = raw.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                       reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
            Z_OK);
  for (uint32_t y = 0; y < img.height; ++y) {
    // Filter 0 means the row's bytes are the samples themselves, so they can be copied without
    // undoing anything.
    EXPECT_EQ(raw[y * (1 + img.width * 4)], 0);
    img.rgba += raw.substr(y * (1 + img.width * 4) + 1, img.width * 4);
  }
  return img;
}

// Replaces err on each call, so a check of err concerns the latest run only.
int preview(std::vector<std::string> args, std::string& err) {
  std::ostringstream o, e;
  const int code = ctl::previewCommand(args, o, e);
  err = e.str();
  return code;
}

using rgba = std::array<uint8_t, 4>;

TEST(QvnctlPreview, WritesTheComposedFrameWithAlpha) {
  test::TempDir dir;
  const std::string out = dir.file("frame.png");
  std::string err;
  ASSERT_EQ(preview({"--out", out, "--progress", "0.5", "--status", "Checking files...", "--muted"}, err), 0) << err;
  const image img = decodePNG(test::readFile(out));
  ASSERT_EQ(img.width, 720u);
  ASSERT_EQ(img.height, 500u);
  EXPECT_EQ(img.at(100, 50), (rgba{0, 0, 0, 0}));               // keyed: transparent
  EXPECT_EQ(img.at(200, 455), (rgba{0x8C, 0x6E, 0x46, 255}));   // half the bar filled
  EXPECT_NE(img.at(400, 455), (rgba{0x8C, 0x6E, 0x46, 255}));
  EXPECT_EQ(img.at(15 + 19, 105 + 11), (rgba{0xC8, 0x50, 0x50, 255}));  // the mute mark, placed as the window does
  EXPECT_EQ(img.at(300, 250)[3], 255);
}

TEST(QvnctlPreview, SkinFolderFallsBackSilently) {
  test::TempDir dir;
  std::string err;
  // A skin folder with a broken skin: the built-in one is drawn, without a word.
  test::writeFile(dir.file("skin.bmp"), "BM broken");
  ASSERT_EQ(preview({"--out", dir.file("a.png"), "--skin-dir", dir.str(), "--notice", "Updated."}, err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(decodePNG(test::readFile(dir.file("a.png"))).width, 720u);
}

TEST(QvnctlPreview, BadOptions) {
  test::TempDir dir;
  std::string err;
  EXPECT_EQ(preview({}, err), 2);
  EXPECT_EQ(preview({"--out"}, err), 2);
  EXPECT_EQ(preview({"--out", dir.file("x.png"), "--progress", "half"}, err), 2);
  EXPECT_NE(err.find("--progress"), std::string::npos);
  EXPECT_EQ(preview({"--out", dir.file("x.png"), "--hover", "play"}, err), 2);
  EXPECT_EQ(preview({"--out", dir.file("x.png"), "--frobnicate"}, err), 2);
  // The options are valid here; the folder "missing" does not exist, so creating the file fails.
  EXPECT_EQ(preview({"--out", dir.file("missing/x.png")}, err), 1);
  EXPECT_TRUE(err.starts_with("create " + dir.file("missing/x.png") + ": ")) << err;
}

}  // namespace
}  // namespace qvn
