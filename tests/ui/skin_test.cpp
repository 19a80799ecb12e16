/*
 * Builds small BMP files in memory, decodes them with parseSkinBMP and compares the result byte by
 * byte, with rows top-down and each pixel held as blue, green, red, alpha. makeBmp writes a
 * well-formed file, put32 then spoils single header fields for the error cases, and pixel reads
 * the decoded image back. The later tests go through loadSkinBMP with a temporary folder, and
 * through the embedded artwork, whose size, transparency and storage format are pinned.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "ui/embed.h"
#include "ui/skin.h"
#include "testsupport.h"

namespace qvn {
namespace {

// Carries no alpha: transparency in the fixtures comes from the magenta key alone.
struct rgb {
  uint8_t r, g, b;
};

// Writes v little-endian, lowest byte first, as BMP headers need. The four bytes from at must
// already exist, since the vector is not grown.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP file: rows given top-down, stored bottom-up unless topDown.
std::vector<uint8_t> makeBmp(int32_t width, const std::vector<std::vector<rgb>>& rows, uint16_t bits,
                             bool topDown = false, uint8_t fourthByte = 0) {
  const size_t bpp = bits / 8;
  // Each stored row is padded to a multiple of 4 bytes: at 24 bits, 3 pixels take 9 bytes and (9 +
  // 3) & ~3 gives 12; at 32 bits, 12 stays 12.
  const size_t stride = (width * bpp + 3) & ~size_t{3};
  std::vector<uint8_t> b(54 + stride * rows.size(), 0);
  b[0] = 'B', b[1] = 'M';
  put32(b, 2, static_cast<uint32_t>(b.size()));
  put32(b, 10, 54);
  put32(b, 14, 40);
  put32(b, 18, static_cast<uint32_t>(width));
  const int32_t height = static_cast<int32_t>(rows.size());
  // A negative height is how a BMP says its rows run top-down; two rows become 0xFFFFFFFE in the
  // unsigned field.
  put32(b, 22, static_cast<uint32_t>(topDown ? -height : height));
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  for (size_t i = 0; i < rows.size(); ++i) {
    // With two rows stored bottom-up, picture row 0 lands in slot 1, at byte 54 + 12 = 66 for a
    // stride of 12.
    const size_t stored = topDown ? i : rows.size() - 1 - i;
    for (size_t k = 0; k < rows[i].size(); ++k) {
      uint8_t* p = &b[54 + stored * stride + k * bpp];
      p[0] = rows[i][k].b, p[1] = rows[i][k].g, p[2] = rows[i][k].r;
      // Lets a test put different values in the spare byte of 32-bit pixels and see that the
      // decoded alpha does not follow it.
      if (bpp == 4) p[3] = fourthByte;
    }
  }
  return b;
}

// Does no range check, so x and y must lie inside the image.
std::array<uint8_t, 4> pixel(const skinImage& img, int64_t x, int64_t y) {
  std::array<uint8_t, 4> p;
  std::memcpy(p.data(), &img.pixels[(y * img.width + x) * 4], 4);
  return p;
}

const std::vector<std::vector<rgb>> kPicture = {
    {{255, 0, 255}, {10, 20, 30}, {255, 0, 254}},
    {{1, 2, 3}, {255, 0, 255}, {0, 0, 0}},
};

TEST(SkinBMP, DecodesBothRowOrdersAndBothDepthsToTheSamePixels) {
  // A failed ASSERT leaves only this lambda, which must therefore return void; the loop below
  // still goes on to the next file.
  const auto expectPicture = [](const skinImage& img) {
    ASSERT_EQ(img.width, 3);
    ASSERT_EQ(img.height, 2);
    ASSERT_EQ(img.pixels.size(), 24u);
    using px = std::array<uint8_t, 4>;
    EXPECT_EQ(pixel(img, 0, 0), (px{0, 0, 0, 0}));        // magenta is the key
    EXPECT_EQ(pixel(img, 1, 0), (px{30, 20, 10, 255}));   // stored blue, green, red
    EXPECT_EQ(pixel(img, 2, 0), (px{254, 0, 255, 255}));  // almost magenta stays
    EXPECT_EQ(pixel(img, 0, 1), (px{3, 2, 1, 255}));
    EXPECT_EQ(pixel(img, 1, 1), (px{0, 0, 0, 0}));
    EXPECT_EQ(pixel(img, 2, 1), (px{0, 0, 0, 255}));      // black is opaque
  };
  // 24-bit rows of 3 pixels take 12 bytes: 9 and 3 of padding.
  const auto bottomUp24 = makeBmp(3, kPicture, 24);
  ASSERT_EQ(bottomUp24.size(), 54u + 2 * 12);
  for (const auto& file : {bottomUp24, makeBmp(3, kPicture, 24, true), makeBmp(3, kPicture, 32, false, 0),
                           makeBmp(3, kPicture, 32, true, 0x80), makeBmp(3, kPicture, 25)}) {
    auto img = parseSkinBMP(file);
    ASSERT_TRUE(img) << img.error().text();
    expectPicture(*img);
  }
}

TEST(SkinBMP, Errors) {
  auto valid = makeBmp(3, kPicture, 24);
  // Works on a copy, so each case differs from the valid file in one field: the pixel data offset
  // at 10, the width at 18 or the height at 22.
  const auto withField = [&](size_t at, uint32_t v) {
    auto b = valid;
    put32(b, at, v);
    return b;
  };
  auto notBmp = valid;
  notBmp[1] = 'A';
  auto bits16 = valid;
  bits16[28] = 16;
  auto bits8 = valid;
  bits8[28] = 8;
  // The valid file has 78 bytes: 54 of header and two rows of 12. An offset of 58 would need 82
  // bytes and a height of 3 would need 90. 0xFFFFFFF0 + 24 wraps to 8 in 32-bit arithmetic, so
  // that case catches a bounds check done in too narrow a type. Width 16384 passes the size limit
  // that 16385 breaks, and then fails for lack of data.
  struct Case {
    std::vector<uint8_t> file;
    std::string error;
  } cases[] = {
      {std::vector<uint8_t>(53, 'B'), "file too small for BMP header"},
      {notBmp, "not a BMP file"},
      {withField(18, 0), "invalid BMP dimensions: 0x2"},
      {withField(18, static_cast<uint32_t>(-3)), "invalid BMP dimensions: -3x2"},
      {withField(22, 0), "invalid BMP dimensions: 3x0"},
      {bits16, "unsupported BMP bit depth: 16"},
      {bits8, "unsupported BMP bit depth: 8"},
      {withField(18, 16385), "BMP too large: 16385x2"},
      {withField(22, static_cast<uint32_t>(-20000)), "BMP too large: 3x20000"},
      // Pixel data that is not all in the file is refused, never read past its end.
      {withField(10, 58), "BMP pixel data extends past the end of the file"},
      {withField(10, 0xFFFFFFF0u), "BMP pixel data extends past the end of the file"},
      {withField(22, 3), "BMP pixel data extends past the end of the file"},
      {withField(18, 16384), "BMP pixel data extends past the end of the file"},
      {std::vector<uint8_t>(valid.begin(), valid.end() - 4), "BMP pixel data extends past the end of the file"},
  };
  for (const auto& c : cases) {
    auto img = parseSkinBMP(c.file);
    ASSERT_FALSE(img) << c.error;
    EXPECT_EQ(img.error().text(), c.error);
  }
}

TEST(SkinBMP, LastRowNeedsNoPadding) {
  auto file = makeBmp(3, kPicture, 24);
  // Leaves 75 bytes: 54, a full row of 12 and the last row's 9 bytes of pixels. Cutting one more
  // byte, as the last case in Errors does, loses part of a pixel.
  file.resize(file.size() - 3);  // the final row's padding is absent
  EXPECT_TRUE(parseSkinBMP(file));
}

TEST(SkinBMP, LoadReportsReadErrorsWithThePath) {
  test::TempDir dir;
  const std::string path = dir.file("skin.bmp");
  // Must run before writeFile below, while the path does not exist yet.
  auto missing = loadSkinBMP(path);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("read " + path + ": ")) << missing.error().text();

  const auto bytes = makeBmp(3, kPicture, 32);
  test::writeFile(path, std::string(bytes.begin(), bytes.end()));
  auto img = loadSkinBMP(path);
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(img->width, 3);
}

}  // namespace
}  // namespace qvn

namespace qvn {
namespace {

TEST(EmbeddedArtwork, SkinHasTheDefaultShape) {
  const auto skin = loadEmbeddedSkin();
  ASSERT_TRUE(skin);
  ASSERT_EQ(skin->width, 720);
  ASSERT_EQ(skin->height, 500);
  // Uses the fixed width 720 and checks no bounds, so it relies on the size assertions above
  // having stopped a skin of another shape.
  const auto alphaAt = [&](int64_t x, int64_t y) { return skin->pixels[(y * 720 + x) * 4 + 3]; };
  int64_t transparent = 0;
  for (int64_t i = 0; i < 720 * 500; ++i) transparent += skin->pixels[i * 4 + 3] == 0;
  // Accepts a transparent share of 0.23 to 0.31, which is 82,800 to 111,600 of the 360,000 pixels.
  EXPECT_NEAR(static_cast<double>(transparent) / (720 * 500), 0.27, 0.04);
  // The body starts at row 100 (the mute control goes to column 20 of it) and
  // carries the progress bar and the buttons; ornaments rise at the upper right.
  EXPECT_EQ(alphaAt(20, 99), 0);
  EXPECT_EQ(alphaAt(20, 100), 255);
  EXPECT_EQ(alphaAt(10, 490), 255);
  EXPECT_EQ(alphaAt(589, 448), 255);
  EXPECT_EQ(alphaAt(650, 300), 0);
  EXPECT_EQ(alphaAt(520, 40), 255);
  EXPECT_EQ(alphaAt(100, 50), 0);
}

TEST(EmbeddedArtwork, FilesAre32BitBottomUpWithPixelsAt54) {
  for (const char* name : {"assets/skin.bmp", "assets/exit_0.bmp", "assets/run_2.bmp"}) {
    const auto bytes = embeddedFile(name);
    ASSERT_TRUE(bytes) << name;
    ASSERT_GE(bytes->size(), 54u);
    EXPECT_EQ((*bytes)[10], 54) << name;
    EXPECT_EQ((*bytes)[28], 32) << name;
    // Byte 25 is the top byte of the little-endian height at 22, so its high bit is the sign.
    EXPECT_EQ((*bytes)[25] & 0x80, 0) << name;  // positive height: bottom-up rows
  }
}

TEST(EmbeddedArtwork, NineOpaqueButtonImages) {
  for (const char* name : {"exit", "setup", "run"}) {
    for (int state = 0; state < 3; ++state) {
      const std::string file = std::string(name) + "_" + std::to_string(state) + ".bmp";
      const auto image = loadEmbeddedAsset(file);
      ASSERT_TRUE(image) << file;
      EXPECT_EQ(image->width, 59) << file;
      EXPECT_EQ(image->height, 22) << file;
      // ASSERT ends the test at the first pixel that is not opaque, instead of reporting up to
      // 1298 of them for one image.
      for (int64_t i = 0; i < 59 * 22; ++i) ASSERT_EQ(image->pixels[i * 4 + 3], 255) << file;
    }
  }
  // States run from 0 to 2, so 3 has no image, and a name that steps up a folder finds none
  // either.
  EXPECT_FALSE(loadEmbeddedAsset("exit_3.bmp"));
  EXPECT_FALSE(loadEmbeddedAsset("../skin.bmp"));
}

}  // namespace
}  // namespace qvn
