// Layout units against pixels at the display scales, the frame buffer drawing
// at a scale, the skin's resampling and text drawn at the scaled height.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pixels.h"
#include "ui/compositebuffer.h"
#include "ui/resample.h"
#include "ui/scale.h"
#include "ui/textdraw.h"

namespace qvn {
namespace {

using test::at;
using test::px;

constexpr uint32_t kDPIs[] = {96, 120, 144, 168, 192};

TEST(DisplayScale, EveryLayoutUnitComesBackFromItsPixels) {
  for (const uint32_t dpi : kDPIs) {
    const displayScale s{dpi};
    for (int64_t v = -40; v <= 800; ++v) {
      const int64_t first = s.toDevice(v), next = s.toDevice(v + 1);
      ASSERT_LT(first, next) << dpi << " " << v;  // every unit has at least one pixel
      // Each of its pixels, the mouse's among them, lies in that unit.
      for (int64_t d = first; d < next; ++d) ASSERT_EQ(s.toLayout(d), v) << dpi << " " << d;
    }
  }
}

TEST(DisplayScale, SizesAndUnusableDPIs) {
  struct sizeCase {
    uint32_t dpi;
    int64_t w, h;
  } cases[] = {{96, 720, 500}, {120, 900, 625}, {144, 1080, 750}, {168, 1260, 875}, {192, 1440, 1000}};
  for (const sizeCase& c : cases) {
    const displayScale s = scaleForDPI(c.dpi);
    EXPECT_EQ(s.toDevice(rect{0, 0, 720, 500}), (rect{0, 0, c.w, c.h})) << c.dpi;
  }
  for (const uint32_t bad : {0u, 20u, 100000u}) EXPECT_TRUE(scaleForDPI(bad).identity()) << bad;
}

TEST(DisplayScale, TheBufferDrawsLayoutUnitsAtItsScale) {
  compositeBuffer buf = newCompositeBuffer(nullptr, 40, 20, displayScale{144});
  ASSERT_NE(buf.pixels, nullptr);
  EXPECT_EQ(buf.width, 60);
  EXPECT_EQ(buf.height, 30);
  EXPECT_EQ(buf.layoutBounds(), (rect{0, 0, 40, 20}));
  buf.setClip({0, 0, 20, 20});
  buf.fillRect({10, 4, 30, 2}, colour{1, 2, 3});
  buf.clearClip();
  // Pixels 15 to 29 of rows 6 to 8: the layout's 10 to 20 (clipped) and 4 to 6.
  for (int64_t y = 0; y < buf.height; ++y) {
    for (int64_t x = 0; x < buf.width; ++x) {
      const bool inside = x >= 15 && x < 30 && y >= 6 && y < 9;
      ASSERT_EQ(at(buf, x, y), inside ? (px{3, 2, 1, 255}) : (px{0, 0, 0, 0})) << x << "," << y;
    }
  }
}

// Two opaque pixels, black and white, beside a keyed one.
skinImage blackWhiteKeyed() { return {3, 1, {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0}}; }

TEST(DisplayScale, SkinImagesAreFilteredNotBlockyAndStayPremultiplied) {
  for (const uint32_t dpi : {120u, 144u, 192u}) {
    SCOPED_TRACE(dpi);
    compositeBuffer buf = newCompositeBuffer(nullptr, 3, 1, displayScale{dpi});
    const skinImage image = blackWhiteKeyed();
    buf.blitSkin(&image);
    std::vector<int> greys;
    for (int64_t x = 0; x < buf.width; ++x) {
      const px p = at(buf, x, 0);
      for (int k = 0; k < 3; ++k) ASSERT_LE(p[k], p[3]) << x;  // colour within alpha
      if (p[0] > 0 && p[0] < 255 && p[3] == 255) greys.push_back(p[0]);
    }
    // Between the black and the white pixel the filter gives greys; copied
    // blocks would give black and white alone. Into the key, it fades out.
    EXPECT_FALSE(greys.empty());
    EXPECT_EQ(at(buf, 0, 0), (px{0, 0, 0, 255}));
    const px last = at(buf, buf.width - 1, 0);
    EXPECT_EQ(last[3], 0);
    const px beforeLast = at(buf, buf.width - 2, 0);
    EXPECT_GT(beforeLast[3], 0);
    EXPECT_LT(beforeLast[3], 255);
  }
}

TEST(DisplayScale, AnImageDrawnInPartsMatchesTheWholeImage) {
  skinImage image{8, 8, std::vector<uint8_t>(8 * 8 * 4)};
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 7);
  compositeBuffer whole = newCompositeBuffer(nullptr, 8, 8, displayScale{144});
  compositeBuffer parts = newCompositeBuffer(nullptr, 8, 8, displayScale{144});
  whole.blitSkin(&image);
  parts.blitSkinRegion(&image, 0, 0, 3, 8, 0, 0);
  parts.blitSkinRegion(&image, 3, 0, 5, 8, 3, 0);
  EXPECT_TRUE(std::equal(whole.pixels, whole.pixels + 12 * 12 * 4, parts.pixels));
}

// The rows on which a buffer has ink.
int64_t inkRows(const compositeBuffer& buf) {
  int64_t top = buf.height, bottom = -1;
  for (int64_t y = 0; y < buf.height; ++y) {
    for (int64_t x = 0; x < buf.width; ++x) {
      const px p = at(buf, x, y);
      if (p[0] | p[1] | p[2]) top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  return bottom - top + 1;
}

TEST(DisplayScale, TextIsDrawnAtTheScaledHeightAndMeasuredInLayoutUnits) {
  compositeBuffer normal = newCompositeBuffer(nullptr, 200, 40);
  compositeBuffer doubled = newCompositeBuffer(nullptr, 200, 40, displayScale{192});
  drawTextOnBuffer(normal, "Login Hg", 10, 10, 255, 255, 255, false);
  drawTextOnBuffer(doubled, "Login Hg", 10, 10, 255, 255, 255, false);
  const int64_t normalRows = inkRows(normal), doubledRows = inkRows(doubled);
  ASSERT_GT(normalRows, 5);
  // As tall in proportion: twice the rows, give or take a pixel of hinting.
  EXPECT_NEAR(static_cast<double>(doubledRows), 2.0 * static_cast<double>(normalRows), 2.0);
  const textExtent normalSize = selectFontSized(normal, false, kTextHeight).measure("Login Hg");
  const textExtent doubledSize = selectFontSized(doubled, false, kTextHeight).measure("Login Hg");
  EXPECT_NEAR(static_cast<double>(doubledSize.cx), static_cast<double>(normalSize.cx), 2.0);
  EXPECT_NEAR(static_cast<double>(doubledSize.cy), static_cast<double>(normalSize.cy), 1.0);
}

}  // namespace
}  // namespace qvn
