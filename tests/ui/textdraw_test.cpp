#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/textdraw.h"
#include "pixels.h"

namespace qvn {
namespace {

TEST(WrapText, Cases) {
  const std::string w24(24, 'a'), w25(25, 'b'), w70(70, 'c');
  struct Case {
    std::string text;
    size_t maxLen;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 50, {""}},
      {"a\n\nb", 5, {"a", "", "b"}},
      {w25 + " " + w25, 50, {w25, w25}},
      {w24 + " " + w25, 50, {w24 + " " + w25}},
      {w70, 55, {w70}},
      {"x\r\ny", 50, {"x", "y"}},
      {"  one \t two   three  \n   \n", 9, {"one two", "three", "", ""}},
      // The limit counts bytes: four 2-byte letters and a space fill 9 bytes.
      {"\u00e9\u00e9 \u00e9\u00e9 \u00e9\u00e9", 9, {"\u00e9\u00e9 \u00e9\u00e9", "\u00e9\u00e9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapText(c.text, c.maxLen), c.lines) << c.text;
}

TEST(TextDrawing, CentringArithmetic) {
  struct Case {
    int64_t start, room, size, expected;
  } cases[] = {
      {20, 100, 40, 50},   // a 40-pixel text in a 100-pixel box at 20
      {20, 100, 101, 20},  // one pixel too wide: (-1) / 2 is 0
      {20, 100, 104, 18},
      {448, 16, 21, 446},  // a 21-pixel line in the 16-pixel band: two above it
      {0, 16, 12, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(centredStart(c.start, c.room, c.size), c.expected) << c.size;
}

TEST(DrawableText, StopsAtZeroAndReplacesInvalidBytes) {
  EXPECT_EQ(drawableText(std::string("AB\0CD", 5)), U"AB");
  EXPECT_EQ(drawableText("a\xFF" "b\xE2\x82"), U"a\uFFFDb\uFFFD\uFFFD");
  EXPECT_EQ(drawableText("\xF0\x9F\x98\x80"), U"\U0001F600");
}

struct inkBox {
  int64_t left = INT64_MAX, top = INT64_MAX, right = -1, bottom = -1;
  int64_t pixels = 0;
  bool empty() const { return pixels == 0; }
};

// Pixels whose colour the text changed (the buffer starts black and transparent).
inkBox ink(const compositeBuffer& buf) {
  inkBox box;
  for (int64_t y = 0; y < buf.height; ++y) {
    for (int64_t x = 0; x < buf.width; ++x) {
      const uint8_t* p = buf.pixels + (y * buf.width + x) * 4;
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
      ++box.pixels;
      box.left = std::min(box.left, x), box.right = std::max(box.right, x);
      box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

TEST(TextDrawing, MeasuresAndDrawsColourWithoutAlpha) {
  compositeBuffer buf = newCompositeBuffer(nullptr, 240, 60);
  {
    const selectedFont font = selectFontSized(buf, false, kTextHeight);
    ASSERT_TRUE(font.valid());
    const textExtent size = font.measure("Quorvane");
    EXPECT_GT(size.cx, 30);
    EXPECT_LT(size.cx, 100);
    EXPECT_GT(size.cy, 12);  // the line is taller than the em
    EXPECT_LT(size.cy, 24);
    EXPECT_EQ(font.measure("").cx, 0);
    const selectedFont bold = selectFontSized(buf, true, kTextHeight);
    EXPECT_GE(bold.measure("Quorvane").cx, size.cx);
    EXPECT_GT(selectFontSized(buf, false, -18).measure("Quorvane").cx, size.cx);
  }
  drawTextOnBuffer(buf, "Quorvane", 10, 10, 220, 210, 200, false);
  const inkBox box = ink(buf);
  ASSERT_FALSE(box.empty());
  EXPECT_GE(box.left, 10);
  EXPECT_GE(box.top, 10);
  EXPECT_LT(box.bottom, 10 + 24);
  for (int64_t i = 0; i < buf.width * buf.height; ++i) ASSERT_EQ(buf.pixels[i * 4 + 3], 0);
  buf.fixAlpha();
  int64_t opaque = 0;
  for (int64_t i = 0; i < buf.width * buf.height; ++i) opaque += buf.pixels[i * 4 + 3] == 255;
  EXPECT_EQ(opaque, box.pixels);
}

// The platform's text leaves alpha 0 in every pixel it touches (GDI even
// where it adds no ink), and the frame repairs only the areas the text output
// marked. Over an opaque background a touched pixel outside them would stay
// transparent, unlike under the repair of the whole buffer.
TEST(TextDrawing, MarkedAreasHoldEveryPixelTheTextTouched) {
  const struct {
    const char* text;
    int64_t x, y;
    bool bold;
  } texts[] = {
      {"Quorvane", 10, 10, false},
      {"jf\u00c5gy_|/", 2, 0, true},          // overhangs and accents at the top-left edges
      {"Wide WWW", -20, 40, false},            // starts left of the buffer
      {"\u00ff\u00c9\u00a7@ Q", 170, 45, true},  // runs out at the right and the bottom
  };
  for (const uint32_t dpi : {96u, 120u, 144u, 192u}) {
    for (const auto& t : texts) {
      SCOPED_TRACE(testing::Message() << dpi << " DPI, " << t.text);
      compositeBuffer marked = newCompositeBuffer(nullptr, 200, 60, displayScale{dpi});
      compositeBuffer whole = newCompositeBuffer(nullptr, 200, 60, displayScale{dpi});
      for (compositeBuffer* b : {&marked, &whole}) {
        b->fillRect(0, 0, 200, 60, 100, 110, 120, 255);
        drawTextOnBuffer(*b, t.text, t.x, t.y, 230, 220, 210, t.bold);
      }
      int64_t touched = 0;
      for (int64_t i = 0; i < marked.width * marked.height; ++i) touched += marked.pixels[i * 4 + 3] == 0;
      EXPECT_GT(touched, 10);
      marked.fixMarkedAlpha();
      whole.fixAlpha();
      for (int64_t y = 0; y < marked.height; ++y) {
        for (int64_t x = 0; x < marked.width; ++x) {
          ASSERT_EQ(test::at(marked, x, y), test::at(whole, x, y)) << x << "," << y;
        }
      }
    }
  }
}

TEST(TextDrawing, CentresInTheBox) {
  compositeBuffer buf = newCompositeBuffer(nullptr, 200, 60);
  drawTextCentered(buf, "Login", 20, 10, 100, 40, 255, 255, 255, true);
  const inkBox box = ink(buf);
  ASSERT_FALSE(box.empty());
  EXPECT_NEAR((box.left + box.right) / 2.0, 70, 3);
  EXPECT_NEAR((box.top + box.bottom) / 2.0, 30, 4);
}

TEST(TextDrawing, ZeroCharacterDrawsThePartBeforeIt) {
  compositeBuffer whole = newCompositeBuffer(nullptr, 120, 30);
  compositeBuffer cut = newCompositeBuffer(nullptr, 120, 30);
  drawTextVCentered(whole, "AB", 5, 0, 30, 200, 200, 200, false);
  drawTextVCentered(cut, std::string("AB\0CD", 5), 5, 0, 30, 200, 200, 200, false);
  ASSERT_FALSE(ink(whole).empty());
  EXPECT_EQ(std::vector<uint8_t>(whole.pixels, whole.pixels + 120 * 30 * 4),
            std::vector<uint8_t>(cut.pixels, cut.pixels + 120 * 30 * 4));
}

TEST(TextDrawing, EmptyTextAndDeadBufferDrawNothing) {
  compositeBuffer buf = newCompositeBuffer(nullptr, 50, 20);
  drawTextOnBuffer(buf, "", 0, 0, 255, 255, 255, false);
  drawTextCentered(buf, "", 0, 0, 50, 20, 255, 255, 255, false);
  EXPECT_TRUE(ink(buf).empty());
  compositeBuffer dead;
  EXPECT_FALSE(selectFontSized(dead, false, kTextHeight).valid());
  drawTextOnBuffer(dead, "text", 0, 0, 255, 255, 255, false);
}

}  // namespace
}  // namespace qvn
