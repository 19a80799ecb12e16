/*
 * Draws the settings panel over a known opaque backdrop and checks the pixels it leaves. Expected
 * box, stripe and line colours are computed here, by repeating the blend on the backdrop, and are
 * compared exactly. Text is recognised by its alpha of 0 instead, counted inside a band, and held
 * to a rough colour match, so the tests don't depend on exact glyph shapes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "screens/settings.h"
#include "ui/geometry.h"

#include "pixels.h"

namespace qvn {
namespace {

using test::at;
using test::px;

constexpr px kBackdrop{160, 90, 40, 255};  // blue, green, red, alpha

// c blended at alpha a over p, as the frame's blend rounds it.
px over(px p, colour c, unsigned a) {
  // Integer division drops the fraction, so the operands must stay in this form to match exactly.
  // Green 15 at alpha 200 over 90 gives (3000 + 4950) / 255 = 31.
  const auto mix = [&](unsigned top, unsigned below) { return static_cast<uint8_t>((top * a + below * (255 - a)) / 255); };
  return {mix(c.b, p[0]), mix(c.g, p[1]), mix(c.r, p[2]), 255};
}

px opaque(colour c) { return {c.b, c.g, c.r, 255}; }

const px kPanel = over(kBackdrop, rgb(0x140F1E), 200);
// Blended over the already rounded panel colour, because the stripe is painted on top of the
// panel's fill. Green 25 at alpha 60 over 31 gives (1500 + 6045) / 255 = 29.
const px kStriped = over(kPanel, rgb(0x1E1928), 60);
const px kFrame = opaque(rgb(0x64503C));
const px kSeparator = opaque(rgb(0x504132));

compositeBuffer backdrop() {
  compositeBuffer buf = newCompositeBuffer(nullptr, 720, 500);
  buf.fillRect(0, 0, 720, 500, kBackdrop[2], kBackdrop[1], kBackdrop[0], 255);
  return buf;
}

// Text leaves alpha 0 until the frame's alpha repair.
bool ink(px p) { return p[3] == 0; }

struct inkCount {
  int64_t pixels = 0;
  bool nearColour = false;  // one of them within a small step of the text's colour
};

// The right and bottom edges of r are excluded. One pixel close to c is enough for nearColour,
// since smoothed glyph edges mix with what lies behind them.
inkCount inkIn(const compositeBuffer& buf, const rect& r, colour c) {
  inkCount n;
  for (int64_t y = r.y; y < r.bottom(); ++y) {
    for (int64_t x = r.x; x < r.right(); ++x) {
      const px p = at(buf, x, y);
      if (!ink(p)) continue;
      ++n.pixels;
      n.nearColour |= std::abs(p[0] - c.b) <= 16 && std::abs(p[1] - c.g) <= 16 && std::abs(p[2] - c.r) <= 16;
    }
  }
  return n;
}

// Members are initialised in order of declaration, so cfg has to stay above panel, which is built
// from it and goes on using it.
struct RenderedSettingsPanel : testing::Test {
  launcherConfig cfg = defaultConfig();
  settingsPanel panel = newSettingsPanel(cfg);
  compositeBuffer buf = backdrop();
};

TEST_F(RenderedSettingsPanel, DrawsNothingWhileHidden) {
  panel.render(buf);
  for (int64_t y = 0; y < buf.height; ++y) {
    // ASSERT stops at the first differing pixel; EXPECT could report up to 360000 of them.
    for (int64_t x = 0; x < buf.width; ++x) ASSERT_EQ(at(buf, x, y), kBackdrop) << x << "," << y;
  }
}

TEST_F(RenderedSettingsPanel, BoxFrameSeparatorAndStripes) {
  panel.visible = true;
  panel.render(buf);
  // The panel covers x 30 to 329 and y 100 to 397. Row i starts at y 138 + 36 * i, so row 1 spans
  // 174 to 209, and the odd rows are striped between the frame's two sides.
  struct Place {
    const char* name;
    int64_t x, y;
    px expected;
  } places[] = {
      {"title band right of the title", 300, 110, kPanel},
      {"row 0, right of its value", 320, 150, kPanel},
      {"margin under the last row", 200, 393, kPanel},
      {"top edge", 200, 100, kFrame},
      {"top left corner", 30, 100, kFrame},
      {"top right corner", 329, 100, kFrame},
      {"bottom edge", 200, 397, kFrame},
      {"bottom left corner", 30, 397, kFrame},
      {"left edge", 30, 250, kFrame},
      {"right edge", 329, 250, kFrame},
      {"separator's first pixel", 31, 129, kSeparator},
      {"separator's last pixel", 328, 129, kSeparator},
      {"separator ends at the frame", 329, 129, kFrame},
      {"below the separator", 300, 130, kPanel},
      {"row 1 striped", 320, 190, kStriped},
      {"row 1's stripe from x 31", 31, 174, kStriped},
      {"row 1's stripe to x 328", 328, 209, kStriped},
      {"row 1's stripe leaves the frame", 329, 190, kFrame},
      {"row 2 plain", 320, 225, kPanel},
      {"row 3 striped", 320, 260, kStriped},
      {"row 5 striped", 320, 340, kStriped},
      {"row 6 plain", 320, 370, kPanel},
      {"left of the panel", 29, 250, kBackdrop},
      {"right of the panel", 330, 250, kBackdrop},
      {"above the panel", 200, 99, kBackdrop},
      {"below the panel", 200, 398, kBackdrop},
  };
  for (const Place& p : places) EXPECT_EQ(at(buf, p.x, p.y), p.expected) << p.name;
}

TEST_F(RenderedSettingsPanel, TextStaysInItsBands) {
  // Set after the panel was built: the render has to read the configuration as it is now.
  cfg.MaxFps = 144;
  panel.visible = true;
  panel.render(buf);
  // The title's band is y 101 to 128, between the frame and the separator at 129. In a row, the
  // label has x 31 to 169 and the value 170 to 328.
  const inkCount title = inkIn(buf, {31, 101, 298, 28}, rgb(0xDCC8A0));
  const inkCount label = inkIn(buf, {31, 138, 139, 36}, rgb(0xB4B4B4));
  const inkCount value = inkIn(buf, {170, 138, 159, 36}, rgb(0xDCC8A0));
  const inkCount lastValue = inkIn(buf, {170, 354, 159, 36}, rgb(0xDCC8A0));
  EXPECT_GT(title.pixels, 40);
  EXPECT_TRUE(title.nearColour);
  EXPECT_GT(label.pixels, 20);
  EXPECT_TRUE(label.nearColour);
  EXPECT_GT(value.pixels, 20);
  EXPECT_TRUE(value.nearColour);
  EXPECT_GT(lastValue.pixels, 20);
  // Nothing outside the panel, and nothing over the frame or the separator.
  const rect panelArea{30, 100, 300, 298};
  for (int64_t y = 0; y < buf.height; ++y) {
    for (int64_t x = 0; x < buf.width; ++x) {
      if (!panelArea.contains(x, y)) {
        ASSERT_EQ(at(buf, x, y), kBackdrop) << x << "," << y;
      }
    }
  }
  for (int64_t x = 30; x < 330; ++x) EXPECT_EQ(at(buf, x, 129), x == 30 || x == 329 ? kFrame : kSeparator) << x;
}

// The value drawn is the current one: a click changes the row's picture.
TEST_F(RenderedSettingsPanel, AClickRedrawsTheValue) {
  panel.visible = true;
  panel.render(buf);
  const inkCount before = inkIn(buf, {170, 354, 159, 36}, rgb(0xDCC8A0));
  panel.toggle(6);  // "60" becomes "120"
  // A fresh backdrop, because a second render into buf would blend over the first and keep the old
  // digits.
  compositeBuffer again = backdrop();
  panel.render(again);
  const inkCount after = inkIn(again, {170, 354, 159, 36}, rgb(0xDCC8A0));
  // Three digits leave more ink than two.
  EXPECT_GT(after.pixels, before.pixels);
}

}  // namespace
}  // namespace qvn
