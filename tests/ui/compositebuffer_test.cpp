#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include <functional>
#include <vector>

#include "ui/compositebuffer.h"
#include "ui/textdraw.h"
#include "pixels.h"

namespace qvn {
namespace {

using test::at;
using test::px;
using test::set;

skinImage solidImage(int64_t w, int64_t h, px p) {
  skinImage img{w, h, std::vector<uint8_t>(static_cast<size_t>(w * h * 4))};
  for (int64_t i = 0; i < w * h; ++i) std::memcpy(&img.pixels[i * 4], p.data(), 4);
  return img;
}

// Counts the pixels equal to p.
int64_t count(const compositeBuffer& buf, px p) {
  int64_t n = 0;
  for (int64_t y = 0; y < buf.height; ++y)
    for (int64_t x = 0; x < buf.width; ++x) n += at(buf, x, y) == p;
  return n;
}

TEST(CompositeBuffer, NewBufferIsTransparentAndTopDown) {
  compositeBuffer buf = newCompositeBuffer(nullptr, 8, 4);
  ASSERT_NE(buf.pixels, nullptr);
  EXPECT_EQ(buf.width, 8);
  EXPECT_EQ(buf.height, 4);
  EXPECT_EQ(count(buf, px{0, 0, 0, 0}), 32);
  buf.fillRect(0, 0, 8, 1, 1, 2, 3, 255);  // the first row in memory is the top row
  EXPECT_EQ(buf.pixels[0], 3);
  EXPECT_EQ(buf.pixels[2], 1);

  compositeBuffer moved = std::move(buf);
  EXPECT_EQ(buf.pixels, nullptr);
  EXPECT_EQ(at(moved, 7, 0), (px{3, 2, 1, 255}));
  moved.destroy();
  EXPECT_EQ(moved.pixels, nullptr);
  moved.fillRect(0, 0, 8, 4, 9, 9, 9, 255);  // no pixels: nothing drawn, no crash
}

TEST(CompositeBuffer, FillAndBlendClipToTheBuffer) {
  compositeBuffer buf = newCompositeBuffer(nullptr, 10, 10);
  buf.fillRect(-5, 8, 8, 100, 10, 20, 30, 255);
  EXPECT_EQ(count(buf, px{30, 20, 10, 255}), 3 * 2);
  EXPECT_EQ(at(buf, 2, 9), (px{30, 20, 10, 255}));
  EXPECT_EQ(at(buf, 3, 9), (px{0, 0, 0, 0}));

  for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {5, -3}}) {
    buf.fillRect(0, 0, w, h, 1, 1, 1, 255);
    buf.blendRect(0, 0, w, h, 1, 1, 1, 255);
  }
  buf.fillRect(INT64_MAX - 1, 0, INT64_MAX, 10, 1, 1, 1, 255);
  buf.fillRect(INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX, 1, 1, 1, 255);  // ends before the buffer
  EXPECT_EQ(count(buf, px{30, 20, 10, 255}) + count(buf, px{0, 0, 0, 0}), 100);
}

TEST(CompositeBuffer, BlendIsUnpremultipliedAndMakesOpaque) {
  compositeBuffer buf = newCompositeBuffer(nullptr, 4, 1);
  set(buf, 0, 0, {100, 150, 200, 255});
  set(buf, 1, 0, {100, 150, 200, 7});
  buf.blendRect(0, 0, 2, 1, 0, 0, 255, 0);  // a = 0 keeps the colour, sets alpha
  EXPECT_EQ(at(buf, 0, 0), (px{100, 150, 200, 255}));
  EXPECT_EQ(at(buf, 1, 0), (px{100, 150, 200, 255}));
  buf.blendRect(0, 0, 1, 1, 10, 20, 30, 255);  // a = 255 writes the colour
  EXPECT_EQ(at(buf, 0, 0), (px{30, 20, 10, 255}));
  buf.blendRect(1, 0, 1, 1, 0, 0, 0, 128);  // floor((0*128 + old*127) / 255)
  EXPECT_EQ(at(buf, 1, 0), (px{49, 74, 99, 255}));
  buf.blendRect(2, 0, 1, 1, 255, 255, 255, 100);  // over a transparent pixel: dark and opaque
  EXPECT_EQ(at(buf, 2, 0), (px{100, 100, 100, 255}));
}

TEST(CompositeBuffer, BlendMatchesTheFormulaForEveryPixelOfARow) {
  // 37 pixels: whole vectors and a remainder, with old colours across the range.
  for (uint8_t a : {0, 1, 100, 128, 140, 160, 254, 255}) {
    compositeBuffer buf = newCompositeBuffer(nullptr, 37, 1);
    for (int64_t x = 0; x < 37; ++x) {
      set(buf, x, 0, {static_cast<uint8_t>(x * 7), static_cast<uint8_t>(255 - x * 5), static_cast<uint8_t>(x * 3), 9});
    }
    buf.blendRect(0, 0, 37, 1, 200, 17, 255, a);
    for (int64_t x = 0; x < 37; ++x) {
      const auto mix = [&](int c, int old) { return static_cast<uint8_t>((c * a + old * (255 - a)) / 255); };
      EXPECT_EQ(at(buf, x, 0), (px{mix(255, x * 7), mix(17, 255 - x * 5), mix(200, x * 3), 255}))
          << "alpha " << int(a) << " pixel " << x;
    }
  }
}

TEST(CompositeBuffer, FixAlphaRepairsOnlyColouredTransparentPixels) {
  compositeBuffer buf = newCompositeBuffer(nullptr, 4, 1);
  set(buf, 0, 0, {0, 0, 0, 0});
  set(buf, 1, 0, {0, 0, 1, 0});
  set(buf, 2, 0, {0, 0, 0, 255});
  set(buf, 3, 0, {10, 20, 30, 255});
  buf.fixAlpha();
  EXPECT_EQ(at(buf, 0, 0), (px{0, 0, 0, 0}));
  EXPECT_EQ(at(buf, 1, 0), (px{0, 0, 1, 255}));
  EXPECT_EQ(at(buf, 2, 0), (px{0, 0, 0, 255}));
  EXPECT_EQ(at(buf, 3, 0), (px{10, 20, 30, 255}));

  // The same rule on a frame-sized run of pixels (whole vectors and a remainder).
  compositeBuffer wide = newCompositeBuffer(nullptr, 27, 3);
  const px kinds[] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 255}, {10, 20, 30, 255}, {0, 9, 0, 0}, {1, 1, 1, 7}};
  for (int64_t i = 0; i < 81; ++i) set(wide, i % 27, i / 27, kinds[i % 6]);
  wide.fixAlpha();
  const px fixed[] = {{0, 0, 0, 0}, {0, 0, 1, 255}, {0, 0, 0, 255}, {10, 20, 30, 255}, {0, 9, 0, 255}, {1, 1, 1, 7}};
  for (int64_t i = 0; i < 81; ++i) EXPECT_EQ(at(wide, i % 27, i / 27), fixed[i % 6]) << i;
}

// The frame's repair covers what was marked since the last one, and only that:
// the pixels of the skin need no pass of their own.
TEST(CompositeBuffer, FixMarkedAlphaRepairsOnlyWhatWasMarked) {
  compositeBuffer buf = newCompositeBuffer(nullptr, 6, 1);
  set(buf, 0, 0, {0, 0, 1, 0});
  buf.fillRect(2, 0, 2, 1, 7, 8, 9, 0);  // colour with alpha 0 is marked
  buf.fillRect(4, 0, 2, 1, 0, 0, 0, 0);  // keyed: nothing to repair
  buf.fixMarkedAlpha();
  EXPECT_EQ(at(buf, 0, 0), (px{0, 0, 1, 0}));
  EXPECT_EQ(at(buf, 2, 0), (px{9, 8, 7, 255}));
  EXPECT_EQ(at(buf, 3, 0), (px{9, 8, 7, 255}));
  EXPECT_EQ(at(buf, 4, 0), (px{0, 0, 0, 0}));
  set(buf, 2, 0, {9, 8, 7, 0});  // the marks went with the repair
  buf.fixMarkedAlpha();
  EXPECT_EQ(at(buf, 2, 0), (px{9, 8, 7, 0}));
}

TEST(CompositeBuffer, BlitsClipAndCopyAllFourBytes) {
  compositeBuffer buf = newCompositeBuffer(nullptr, 720, 500);
  buf.fillRect(0, 0, 720, 500, 1, 1, 1, 255);
  const skinImage button = solidImage(59, 22, {5, 6, 7, 255});
  buf.blitSkinRegion(&button, 0, 0, 59, 22, 700, 472);
  EXPECT_EQ(count(buf, px{5, 6, 7, 255}), 20 * 22);
  EXPECT_EQ(at(buf, 719, 493), (px{5, 6, 7, 255}));

  // Keyed pixels make the buffer transparent; rows outside either image are skipped.
  const skinImage keyed = solidImage(4, 4, {0, 0, 0, 0});
  buf.blitSkinRegion(&keyed, 1, 2, 10, 10, 0, -1);
  EXPECT_EQ(count(buf, px{0, 0, 0, 0}), 3 * 1);
  buf.blitSkinRegion(&keyed, 0, 0, 4, 4, 718, 0);
  EXPECT_EQ(count(buf, px{0, 0, 0, 0}), 3 + 2 * 4);
  buf.blitSkinRegion(nullptr, 0, 0, 4, 4, 0, 0);
  buf.blitSkinRegion(&keyed, 4, 0, 4, 4, 0, 0);  // nothing left of the image
  EXPECT_EQ(count(buf, px{0, 0, 0, 0}), 3 + 2 * 4);

  // A whole skin: copies the overlap, alpha included.
  const skinImage big = solidImage(800, 10, {9, 9, 9, 0});
  buf.blitSkin(&big);
  EXPECT_EQ(count(buf, px{9, 9, 9, 0}), 720 * 10);
  buf.blitSkin(nullptr);
}

// A part of a frame is composed under a clip: inside it each operation gives
// what it gives on the whole buffer, outside it every pixel keeps its value.
TEST(CompositeBuffer, EveryOperationKeepsToTheClip) {
  constexpr int64_t kW = 64, kH = 32;
  const rect clipArea{9, 5, 30, 14};
  skinImage image{kW, kH, std::vector<uint8_t>(kW * kH * 4)};
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 31 + 7);
  // Colour with alpha 0 in places (the alpha repair's work) and every value varied.
  const auto pattern = [](compositeBuffer& buf) {
    for (int64_t y = 0; y < buf.height; ++y) {
      for (int64_t x = 0; x < buf.width; ++x) {
        set(buf, x, y, px{static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 9), static_cast<uint8_t>(x + y),
                          static_cast<uint8_t>((x + y) % 3 == 0 ? 0 : 200)});
      }
    }
  };
  const struct {
    const char* name;
    std::function<void(compositeBuffer&)> draw;
  } ops[] = {
      {"blitSkin", [&](compositeBuffer& b) { b.blitSkin(&image); }},
      {"blitSkinRegion", [&](compositeBuffer& b) { b.blitSkinRegion(&image, 3, 2, 50, 25, -4, 1); }},
      {"fillRect", [](compositeBuffer& b) { b.fillRect(2, 2, 60, 28, 10, 20, 30, 255); }},
      {"blendRect", [](compositeBuffer& b) { b.blendRect(0, 0, kW, kH, 200, 100, 50, 90); }},
      {"outlineRect", [](compositeBuffer& b) { b.outlineRect({12, 8, 40, 20}, rgb(0x405060)); }},
      {"text", [](compositeBuffer& b) { drawTextOnBuffer(b, "Wg Wg Wg Wg", 0, 2, rgb(0xF0E0D0), true); }},
      {"fixAlpha", [](compositeBuffer& b) { b.fixAlpha(); }},
      {"fixMarkedAlpha",
       [](compositeBuffer& b) {
         b.fillRect(40, 2, 20, 28, 10, 20, 30, 0);
         drawTextOnBuffer(b, "Wg Wg", 0, 2, rgb(0xF0E0D0), true);  // marks a line height around it
         b.fixMarkedAlpha();
       }},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    compositeBuffer whole = newCompositeBuffer(nullptr, kW, kH), part = newCompositeBuffer(nullptr, kW, kH),
                    untouched = newCompositeBuffer(nullptr, kW, kH);
    pattern(whole), pattern(part), pattern(untouched);
    op.draw(whole);
    part.setClip(clipArea);
    EXPECT_EQ(part.clipRect(), clipArea);
    op.draw(part);
    part.clearClip();
    bool changedInside = false;
    for (int64_t y = 0; y < kH; ++y) {
      for (int64_t x = 0; x < kW; ++x) {
        const bool inside = clipArea.contains(x, y);
        ASSERT_EQ(at(part, x, y), at(inside ? whole : untouched, x, y)) << x << "," << y;
        changedInside |= inside && at(part, x, y) != at(untouched, x, y);
      }
    }
    EXPECT_TRUE(changedInside) << "the operation drew nothing in the clip";
  }
  // A clip reaching past the buffer is cut to it; without one, the whole buffer.
  compositeBuffer buf = newCompositeBuffer(nullptr, kW, kH);
  EXPECT_EQ(buf.clipRect(), (rect{0, 0, kW, kH}));
  buf.setClip({-5, 20, 100, 50});
  EXPECT_EQ(buf.clipRect(), (rect{0, 20, kW, 12}));
  buf.clearClip();
  EXPECT_EQ(buf.clipRect(), (rect{0, 0, kW, kH}));
}

}  // namespace
}  // namespace qvn
