#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <cstdlib>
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

uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}

// Reads back the PNGs qvnctl writes: 8-bit RGBA, unfiltered rows, checked CRCs.
image decodePNG(const std::string& png) {
  image img;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::string packed;
  for (size_t pos = 8; pos + 12 <= png.size();) {
    const uint32_t len = be32(png, pos);
    const std::string type = png.substr(pos + 4, 4);
    const std::string data = png.substr(pos + 8, len);
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + pos + 4), len + 4);
    EXPECT_EQ(be32(png, pos + 8 + len), crc) << type;
    if (type == "IHDR") {
      img.width = be32(data, 0), img.height = be32(data, 4);
      EXPECT_EQ(data.substr(8, 5), std::string("\x08\x06\x00\x00\x00", 5));
    }
    if (type == "IDAT") packed += data;
    pos += 12 + len;
  }
  std::string raw(size_t(img.height) * (1 + img.width * 4), '\0');
  uLongf rawSize = raw.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                       reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
            Z_OK);
  for (uint32_t y = 0; y < img.height; ++y) {
    EXPECT_EQ(raw[y * (1 + img.width * 4)], 0);
    img.rgba += raw.substr(y * (1 + img.width * 4) + 1, img.width * 4);
  }
  return img;
}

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

TEST(QvnctlPreview, DrawsAtTheScaleAsked) {
  test::TempDir dir;
  const rgba frame{0x64, 0x50, 0x3C, 255};
  const struct {
    std::string scale;
    uint32_t width, height;
    uint32_t panelTop;  // the login panel's top frame row, at 115 in layout units
  } cases[] = {{"1", 720, 500, 115}, {"125%", 900, 625, 144}, {"1.5", 1080, 750, 173}, {"2", 1440, 1000, 230}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    std::string err;
    ASSERT_EQ(preview({"--out", dir.file("s.png"), "--screen", "login", "--scale", c.scale}, err), 0) << err;
    const image img = decodePNG(test::readFile(dir.file("s.png")));
    ASSERT_EQ(img.width, c.width);
    ASSERT_EQ(img.height, c.height);
    EXPECT_EQ(img.at(img.width / 2, c.panelTop), frame);
    EXPECT_NE(img.at(img.width / 2, c.panelTop - 1), frame);
  }
  std::string err;
  for (const std::string bad : {"0.2", "600%", "big", "1.5x", ""}) {
    EXPECT_EQ(preview({"--out", dir.file("x.png"), "--scale", bad}, err), 2) << bad;
    EXPECT_NE(err.find("--scale"), std::string::npos) << bad;
  }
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

constexpr char kLobby[] = R"({
  "servers": [{"id": 1, "name": "Aurora", "players": 42}, {"id": 2, "name": "Borealis", "players": 7}],
  "accounts": [
    {"user": "other", "characters": [{"slot": 3, "name": "Nobody", "class": 1, "level": 2}]},
    {"user": "demo", "characters": [{"slot": 1, "name": "Lyra", "class": 2, "level": 7}]}
  ]
})";

// Whether some pixel of the rectangle has about the colour (text is smoothed
// differently by each platform's font engine).
bool anyPixel(const image& img, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, rgba c) {
  for (uint32_t y = y0; y < y0 + h; ++y) {
    for (uint32_t x = x0; x < x0 + w; ++x) {
      const rgba p = img.at(x, y);
      bool near = true;
      for (int i = 0; i < 4; ++i) near &= std::abs(p[i] - c[i]) <= 24;
      if (near) return true;
    }
  }
  return false;
}

TEST(QvnctlPreview, DrawsEachScreenInTheStateAsked) {
  test::TempDir dir;
  test::writeFile(dir.file("lobby.json"), kLobby);
  const rgba frame{0x64, 0x50, 0x3C, 255}, online{0x50, 0xB4, 0x50, 255}, selectedSlot{0xB4, 0x96, 0x64, 255},
      error{0xC8, 0x64, 0x64, 255}, slotFrame{0x3C, 0x32, 0x28, 255};
  const struct {
    std::vector<std::string> args;
    std::vector<std::pair<std::array<uint32_t, 2>, rgba>> pixels;
    rgba inRect;  // a colour that must appear in rect
    std::array<uint32_t, 4> rect;
  } cases[] = {
      {{"--screen", "login", "--user", "demo", "--server-status", "online", "--message", "Nope"},
       {{{125, 115}, frame}, {{474, 384}, frame}, {{392, 138}, online}},
       error, {145, 340, 60, 14}},
      {{"--screen", "servers", "--lobby", dir.file("lobby.json"), "--selected", "1"},
       // colorButton at 150 over the panel on the second row, not the first
       {{{125, 125}, frame}, {{474, 374}, frame}, {{140, 206}, {45, 37, 37, 255}}, {{140, 176}, {25, 20, 35, 255}}},
       {0xDC, 0xC8, 0xA0, 255}, {145, 208, 60, 16}},
      {{"--screen", "chars", "--lobby", dir.file("lobby.json"), "--account", "demo", "--countdown", "2",
        "--auto-login", "--selected", "1"},
       {{{225, 116}, selectedSlot}, {{60, 116}, slotFrame}, {{20, 70}, frame}},
       slotFrame, {390, 116, 1, 1}},
      {{"--screen", "create", "--user", "Ab", "--message", "Name must be at least 3 characters", "--class", "3"},
       {{{125, 110}, frame}, {{205, 215}, frame}, {{368, 236}, frame}},
       error, {145, 320, 60, 14}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"--out", dir.file("s.png")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string err;
    ASSERT_EQ(preview(args, err), 0) << err;
    const image img = decodePNG(test::readFile(dir.file("s.png")));
    for (const auto& [at, colour] : c.pixels) EXPECT_EQ(img.at(at[0], at[1]), colour) << at[0] << "," << at[1];
    EXPECT_TRUE(anyPixel(img, c.rect[0], c.rect[1], c.rect[2], c.rect[3], c.inRect));
  }
}

TEST(QvnctlPreview, BadScreenOptions) {
  test::TempDir dir;
  std::string err;
  EXPECT_EQ(preview({"--out", dir.file("x.png"), "--screen", "shop"}, err), 2);
  EXPECT_NE(err.find("shop"), std::string::npos);
  EXPECT_EQ(preview({"--out", dir.file("x.png"), "--screen", "chars", "--countdown", "soon"}, err), 2);
  EXPECT_EQ(preview({"--out", dir.file("x.png"), "--screen", "chars", "--lobby", dir.file("none.json")}, err), 1);
  test::writeFile(dir.file("bad.json"), "[1, 2");
  EXPECT_EQ(preview({"--out", dir.file("x.png"), "--screen", "chars", "--lobby", dir.file("bad.json")}, err), 1);
  EXPECT_NE(err.find("not a JSON object"), std::string::npos);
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
  EXPECT_EQ(preview({"--out", dir.file("missing/x.png")}, err), 1);
  EXPECT_TRUE(err.starts_with("create " + dir.file("missing/x.png") + ": ")) << err;
}

}  // namespace
}  // namespace qvn
