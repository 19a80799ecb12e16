/*
 * Checks the launcher's frame pixel by pixel: the progress bar, buttons and volume control each
 * drawn alone over a flat grey buffer, then whole frames put together by composeFrame from a skin
 * and those parts. Expected colours are worked out with the buffer's own blend formula, so a
 * change of colour, alpha or position shows up as a wrong pixel. Further tests cover where the
 * volume control is placed on a skin and that a repeated frame allocates no memory. For the
 * latter, the global operator new and delete are replaced, which affects the whole test program
 * and not just this test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <cstring>
#include <limits>

#include "ui/frame.h"
#include "ui/textdraw.h"
#include "testsupport.h"

#include "fakeaudio.h"
#include "pixels.h"

namespace qvn {
namespace {

using test::at;
using test::px;
using test::set;

// Every channel is 100 and opaque, so a blend over it has one known old value to calculate with.
compositeBuffer greyFrame() {
  compositeBuffer buf = newCompositeBuffer(nullptr, 720, 500);
  buf.fillRect(0, 0, 720, 500, 100, 100, 100, 255);
  return buf;
}

// The bar's background blended over the grey frame.
px barBackground() {
  // Alpha 160 leaves 255 - 160 = 95 parts of the grey. For 0x28 = 40 that is (6400 + 9500) / 255 =
  // 62 after rounding down; the other two give 52 and 56.
  const auto mix = [](int c) { return static_cast<uint8_t>((c * 160 + 100 * 95) / 255); };
  return {mix(0x28), mix(0x19), mix(0x1E), 255};
}

// These are in memory order, blue first: the fill's red is 0x8C, not 0x46.
constexpr px kFill{0x46, 0x6E, 0x8C, 255};
constexpr px kFrame{0x32, 0x3C, 0x50, 255};
constexpr px kGrey{100, 100, 100, 255};

TEST(ProgressBar, FillWidthFollowsTheFraction) {
  // The full width is 580, so 0.5 gives 290. Fractions outside 0 to 1 are held to the nearer end,
  // infinity included, and NaN counts as 0.
  struct Case {
    double fraction;
    int64_t fill;
  } cases[] = {{0, 0}, {0.5, 290}, {0.999, 579}, {1, 580}, {-1, 0}, {7, 580}, {std::nan(""), 0},
               {std::numeric_limits<double>::infinity(), 580}};
  for (const auto& c : cases) {
    compositeBuffer buf = greyFrame();
    // The empty status keeps text out of the rows that are compared.
    renderProgressBar(buf, {"", c.fraction});
    SCOPED_TRACE(c.fraction);
    // Row 455 inside the frame: fill from x 10, background after it, frame at both ends.
    for (int64_t x = 11; x < 589; ++x) {
      // At 0.5 the fill ends before x 10 + 290 = 300. Columns 10 and 589 are left out of the loop
      // because the frame is drawn over the fill there.
      ASSERT_EQ(at(buf, x, 455), x < 10 + c.fill ? kFill : barBackground()) << x;
    }
    EXPECT_EQ(at(buf, 10, 455), kFrame);
    EXPECT_EQ(at(buf, 589, 455), kFrame);
    EXPECT_EQ(at(buf, 300, 448), kFrame);
    EXPECT_EQ(at(buf, 300, 463), kFrame);
    EXPECT_EQ(at(buf, 590, 455), kGrey);
    EXPECT_EQ(at(buf, 300, 464), kGrey);
  }
}

TEST(ProgressBar, DrawsTheStatusInTheBand) {
  compositeBuffer buf = greyFrame();
  // Fraction 0 matters: the fill colour is not among the plain ones below, so a filled bar would
  // be taken for text.
  renderProgressBar(buf, {"Checking files...", 0});
  int64_t ink = 0;
  for (int64_t y = 0; y < 500; ++y) {
    for (int64_t x = 0; x < 720; ++x) {
      const px p = at(buf, x, y);
      const bool plain = p == kGrey || p == barBackground() || p == kFrame;
      if (plain) continue;
      ++ink;
      ASSERT_GE(x, 15);
      ASSERT_GE(y, 440);
      ASSERT_LT(y, 472);
    }
  }
  EXPECT_GT(ink, 20);
}

skinImage solid(int64_t w, int64_t h, px p) {
  skinImage img{w, h, std::vector<uint8_t>(static_cast<size_t>(w * h * 4))};
  for (int64_t i = 0; i < w * h; ++i) std::memcpy(&img.pixels[i * 4], p.data(), 4);
  return img;
}

// A 24-bit BMP file of one colour.
std::string bmpFile(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  // BMP rows are padded to a multiple of 4 bytes: 59 pixels take 177 bytes and are stored in 180.
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  std::string f(54 + stride * h, '\0');
  // Writes the value with its lowest byte first, as the BMP headers need it whatever the machine's
  // byte order.
  const auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  // The pixels start at 54, after the 14-byte file header and the 40-byte info header whose size
  // goes in at 14. Width and height follow; the fields not set stay 0 from the string's fill.
  put(10, 54), put(14, 40), put(18, w), put(22, h);
  f[26] = 1, f[28] = 24;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      char* p = &f[54 + y * stride + x * 3];
      p[0] = static_cast<char>(b), p[1] = static_cast<char>(g), p[2] = static_cast<char>(r);
    }
  return f;
}

TEST(Buttons, EachImageFallsBackOnItsOwn) {
  test::TempDir skin;
  test::writeFile(skin.file("run_1.bmp"), bmpFile(59, 22, 1, 2, 3));
  // This file exists but cannot be decoded, while run_0.bmp is absent; both cases must end in the
  // built-in image.
  test::writeFile(skin.file("exit_0.bmp"), "not a bitmap");
  int clicked = 0;
  // The callbacks are passed in the order setup, run, exit, but the buttons come back as exit,
  // setup, run. That is why the clicks below give 3, 1, 2.
  auto buttons = loadButtons(skin.str(), [&] { clicked = 1; }, [&] { clicked = 2; }, [&] { clicked = 3; });
  ASSERT_EQ(buttons.size(), 3u);
  const std::array<std::string, 3> names{"exit", "setup", "run"};
  const std::array<int64_t, 3> xs{10, 467, 531};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(buttons[i].name, names[i]);
    EXPECT_EQ(buttons[i].bounds, (rect{xs[i], 472, 59, 22}));
    // Only exit can be used from the start; setup and run begin disabled.
    EXPECT_EQ(buttons[i].disabled, i != 0);
    EXPECT_EQ(buttons[i].state, buttonNormal);
    ASSERT_TRUE(buttons[i].imgNormal && buttons[i].imgHover && buttons[i].imgPressed);
    buttons[i].onClick();
    EXPECT_EQ(clicked, (std::array{3, 1, 2}[i]));
  }
  const auto builtIn = loadEmbeddedAsset("run_1.bmp");
  EXPECT_EQ(buttons[2].imgHover->pixels[0], 3);  // blue of the skin folder's image
  // Makes sure the built-in image has other pixels, so that the check above really proves the
  // folder's file was used.
  EXPECT_NE(buttons[2].imgHover->pixels, builtIn->pixels);
  EXPECT_EQ(buttons[2].imgNormal->pixels, loadEmbeddedAsset("run_0.bmp")->pixels);
  EXPECT_EQ(buttons[0].imgNormal->pixels, loadEmbeddedAsset("exit_0.bmp")->pixels);
}

TEST(Buttons, CurrentImageFallsBackToNormal) {
  button b;
  EXPECT_EQ(b.currentImage(), nullptr);
  b.imgNormal = std::make_shared<const skinImage>(solid(1, 1, {1, 1, 1, 255}));
  b.state = buttonHover;
  // No hover image is set yet, so the normal one is given instead of null.
  EXPECT_EQ(b.currentImage(), b.imgNormal.get());
  b.imgPressed = std::make_shared<const skinImage>(solid(1, 1, {2, 2, 2, 255}));
  b.state = buttonPressed;
  EXPECT_EQ(b.currentImage(), b.imgPressed.get());
  b.state = buttonNormal;
  EXPECT_EQ(b.currentImage(), b.imgNormal.get());
}

TEST(Buttons, DrawnWholeDimmedOverTheirRectangleOnly) {
  compositeBuffer buf = greyFrame();
  std::vector<button> buttons(2);
  buttons[0] = {.name = "run", .bounds = {531, 472, 59, 22}, .disabled = true};
  // Larger than the 59 by 22 rectangle on purpose: it shows that the image is drawn at its full
  // size while the dimming stops at the rectangle.
  buttons[0].imgNormal = std::make_shared<const skinImage>(solid(100, 40, {200, 200, 200, 255}));
  buttons[1] = {.name = "exit", .bounds = {10, 472, 59, 22}};
  skinImage holed = solid(59, 22, {50, 60, 70, 255});
  // Row 5, column 5 of the image, which lands at (10 + 5, 472 + 5) = (15, 477) in the frame.
  std::memset(&holed.pixels[(5 * 59 + 5) * 4], 0, 4);  // a keyed pixel
  buttons[1].imgNormal = std::make_shared<const skinImage>(std::move(holed));
  renderButtonEffects(buf, buttons);
  // Dimming keeps 115 of 255 parts of the colour: 23000 / 255 = 90 after rounding down.
  const uint8_t dimmed = 200 * 115 / 255;
  EXPECT_EQ(at(buf, 531, 472), (px{dimmed, dimmed, dimmed, 255}));
  EXPECT_EQ(at(buf, 589, 493), (px{dimmed, dimmed, dimmed, 255}));
  EXPECT_EQ(at(buf, 590, 493), (px{200, 200, 200, 255}));  // beyond the hit rectangle: not dimmed
  EXPECT_EQ(at(buf, 630, 499), (px{200, 200, 200, 255}));  // the large image is cut by the frame only
  EXPECT_EQ(at(buf, 15, 477), (px{0, 0, 0, 0}));           // a hole in the window
  EXPECT_EQ(at(buf, 16, 477), (px{50, 60, 70, 255}));
}

TEST(VolumeControl, TogglesAndDraws) {
  volumeControl v{.bounds = {15, 105, 24, 24}};
  EXPECT_TRUE(v.containsPoint(15, 105));
  EXPECT_TRUE(v.containsPoint(38, 128));
  EXPECT_FALSE(v.containsPoint(39, 128));
  EXPECT_FALSE(v.containsPoint(15, 129));
  fakeAudioPlayer player;
  // The first toggle mutes and sends level 0, the second sends 500. The third has no player, so no
  // level is recorded, yet it still flips the state and leaves the control muted for the drawing
  // below.
  v.toggle(&player);
  v.toggle(&player);
  v.toggle(nullptr);
  EXPECT_EQ(player.levels, (std::vector<int64_t>{0, 500}));
  EXPECT_TRUE(v.muted);

  compositeBuffer buf = greyFrame();
  v.render(buf);
  EXPECT_EQ(at(buf, 15 + 5, 105 + 9), (px{0x64, 0x6E, 0x78, 255}));   // grey speaker
  EXPECT_EQ(at(buf, 15 + 19, 105 + 11), (px{0x50, 0x50, 0xC8, 255}));  // red mark
  EXPECT_EQ(at(buf, 15 + 18, 105 + 13), kGrey);                       // no waves
  v.muted = false;
  v.hovered = true;
  // A fresh frame is needed because the hover background is blended: drawn over the old picture,
  // it would mix with the muted speaker's pixels.
  buf = greyFrame();
  v.render(buf);
  EXPECT_EQ(at(buf, 15 + 11, 105 + 6), (px{0x96, 0xAA, 0xB4, 255}));
  EXPECT_EQ(at(buf, 15 + 18, 105 + 13), (px{0x6E, 0x82, 0x8C, 255}));
  // Alpha 100 keeps 155 parts of the grey: 0x28 = 40 gives (4000 + 15500) / 255 = 76.
  const auto hover = [](int c) { return static_cast<uint8_t>((c * 100 + 100 * 155) / 255); };
  EXPECT_EQ(at(buf, 15, 105), (px{hover(0x28), hover(0x32), hover(0x3C), 255}));
}

// Marks the exit button's corner, to see which layer ends on top.
class markingLayers : public frameLayers {
 public:
  // Blue with alpha 0, which can only show as opaque if the alpha repair runs after this layer.
  void renderScreen(compositeBuffer& b) override { b.fillRect(200, 200, 1, 1, 0, 0, 9, 0); }
  void renderSettings(compositeBuffer& b) override { b.fillRect(10, 472, 1, 1, 1, 1, 1, 255); }
  void renderErrorDialog(compositeBuffer& b) override {
    if (showError) b.fillRect(15, 105, 1, 1, 2, 2, 2, 255);
  }
  bool showError = false;
};

TEST(Frame, LayersInOrderThenAlphaRepair) {
  const skinImage skin = solid(720, 500, {100, 100, 100, 255});
  // With no such folder every image is the built-in one. The callbacks may be empty because
  // nothing is clicked.
  auto buttons = loadButtons("/nonexistent", {}, {}, {});
  volumeControl volume{.bounds = {15, 105, 24, 24}, .hovered = true};
  markingLayers layers;
  const patchProgress progress{"", 1};
  compositeBuffer buf = newCompositeBuffer(nullptr, 720, 500);
  frameParts parts{&skin, &progress, &layers, &buttons, &volume};
  ASSERT_TRUE(composeFrame(buf, parts));
  EXPECT_EQ(at(buf, 10, 472), (px{buttons[0].imgNormal->pixels[0], buttons[0].imgNormal->pixels[1],
                                  buttons[0].imgNormal->pixels[2], 255}));  // buttons over settings
  EXPECT_EQ(at(buf, 200, 200), (px{9, 0, 0, 255}));                        // repaired alpha
  EXPECT_EQ(at(buf, 300, 455), kFill);
  EXPECT_NE(at(buf, 15, 105), (px{2, 2, 2, 255}));
  layers.showError = true;
  ASSERT_TRUE(composeFrame(buf, parts));
  EXPECT_EQ(at(buf, 15, 105), (px{2, 2, 2, 255}));  // the dialog over the mute control

  parts.skin = nullptr;
  EXPECT_FALSE(composeFrame(buf, parts));
  compositeBuffer none;
  // The skin is put back first, so the second refusal can only come from the buffer without
  // pixels.
  parts.skin = &skin;
  EXPECT_FALSE(composeFrame(none, parts));
}

// Texts in each layer, some reaching past the frame's edges.
class textLayers : public frameLayers {
 public:
  void renderScreen(compositeBuffer& b) override {
    // The ring above the capital and the tails of j, g and y stretch the ink towards both ends of
    // the line height.
    drawTextOnBuffer(b, "Username jf\u00c5gy", 126, 140, rgb(0xDCD2C8), false);
    drawTextCentered(b, "Login", {250, 300, 100, 26}, rgb(0xFFFFFF), true);
  }
  void renderSettings(compositeBuffer& b) override {
    // Starts left of and above the frame, and the next text runs past its lower right, so the
    // clipping at the edges is exercised too.
    drawTextOnBuffer(b, "Edge", -6, -3, rgb(0xC8B48C), true);
    drawTextOnBuffer(b, "Corner", 690, 490, rgb(0xC8B48C), false);
  }
  void renderErrorDialog(compositeBuffer& b) override {
    drawTextOnBuffer(b, "Failed to download the file list. [E:7]", 180, 250, rgb(0xDCD2C8), false);
  }
};

// The repair runs only where the frame was marked: the frame must still be
// the one a repair of every pixel gives, with text drawn, at every scale and
// when a part of it is composed again.
TEST(Frame, NoColourLeftTransparentAtAnyScale) {
  const auto skin = loadEmbeddedSkin();
  ASSERT_TRUE(skin);
  auto buttons = loadButtons("", {}, {}, {});
  buttons[1].disabled = true;
  buttons[2].state = buttonHover;
  const volumeControl volume{.bounds = {15, 105, 24, 24}, .hovered = true};
  textLayers layers;
  const patchProgress progress{"Downloading game files... 45%", 0.45};
  // Overlaps the start of the user name text at (126, 140), so recomposing this part cuts through
  // drawn letters.
  const rect caretArea{120, 130, 200, 30};
  for (const uint32_t dpi : {96u, 120u, 144u, 192u}) {
    SCOPED_TRACE(dpi);
    compositeBuffer buf = newCompositeBuffer(nullptr, skin->width, skin->height, displayScale{dpi});
    // The same frame without progress bar and layers, used only to count how many pixels those two
    // changed.
    compositeBuffer plain = newCompositeBuffer(nullptr, skin->width, skin->height, displayScale{dpi});
    const size_t size = static_cast<size_t>(buf.width * buf.height * 4);
    ASSERT_TRUE(composeFrame(plain, {&*skin, nullptr, nullptr, &buttons, &volume}));
    // The order matters: the whole frame is composed first, then the small area again in the same
    // buffer. The cast gives both list entries one type, which the loop needs.
    for (const rect* area : {static_cast<const rect*>(nullptr), &caretArea}) {
      ASSERT_TRUE(composeFrame(buf, {&*skin, &progress, &layers, &buttons, &volume}, area));
      // A copy is taken because fixAlpha below changes the buffer in place.
      const std::vector<uint8_t> frame(buf.pixels, buf.pixels + size);
      int64_t drawn = 0;
      for (size_t i = 0; i < size; i += 4) drawn += std::memcmp(&frame[i], plain.pixels + i, 4) != 0;
      // Guards against an empty proof: a frame on which the layers drew nothing would also need no
      // repair.
      EXPECT_GT(drawn, 1000);
      buf.fixAlpha();
      // Index of the first byte the full repair changed, or the size when it changed none. Divided
      // by 4 it gives the pixel.
      const auto left = std::mismatch(frame.begin(), frame.end(), buf.pixels).first - frame.begin();
      ASSERT_EQ(left, static_cast<ptrdiff_t>(size)) << "colour left transparent at pixel " << left / 4 << " of "
                                                    << (area != nullptr ? "a part" : "the whole frame");
    }
  }
}

}  // namespace
}  // namespace qvn

namespace qvn {
namespace {

TEST(WindowLayout, BodyBoundsAndMuteControlPlace) {
  const auto skin = loadEmbeddedSkin();
  ASSERT_TRUE(skin);
  const bodyBounds body = computeBodyBounds(*skin);
  EXPECT_LT(body.top, 100);  // the ornaments rise above the body
  EXPECT_EQ(body.left, 0);
  EXPECT_EQ(body.bottom, 499);
  volumeControl v;
  positionVolumeControl(v, *skin, body.top);
  // This is more than 5 rows below body.top, whereas the two made-up skins below give exactly top
  // + 5.
  EXPECT_EQ(v.bounds, (rect{15, 105, 24, 24}));

  skinImage none{30, 10, std::vector<uint8_t>(30 * 10 * 4, 0)};
  const bodyBounds empty = computeBodyBounds(none);
  // A skin without a visible pixel gives inverted bounds: left and top are the width and height,
  // right and bottom are 0.
  EXPECT_EQ((std::array{empty.left, empty.top, empty.right, empty.bottom}), (std::array<int64_t, 4>{30, 10, 0, 0}));
  positionVolumeControl(v, none, empty.top);
  EXPECT_EQ(v.bounds.y, 15);  // outside the window
  // Only 20 columns wide, while the control reaches from x 15 to 38, so part of it lies beyond the
  // skin.
  skinImage narrow{20, 10, std::vector<uint8_t>(20 * 10 * 4, 255)};
  positionVolumeControl(v, narrow, 2);
  EXPECT_EQ(v.bounds.y, 7);
}

}  // namespace
}  // namespace qvn

#ifndef _WIN32
// Counts the allocations made by this thread while counting is on. (Natively
// only: the Windows runtime's own operator delete does not pair with a
// replacement here.)
namespace {
// Being per thread, the counters are not disturbed by allocations that other threads make
// meanwhile.
thread_local bool countingAllocations = false;
thread_local int64_t allocations = 0;
}  // namespace

// The standard new[] calls this function too, so arrays are counted as well.
void* operator new(size_t size) {
  if (countingAllocations) ++allocations;
  // malloc may return null for size 0, but operator new must return a valid pointer, hence the 1.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both forms of delete have to be replaced along with new, since memory from malloc must go back
// through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace qvn {
namespace {

TEST(Frame, ComposingAFrameAllocatesNothing) {
  const auto skin = loadEmbeddedSkin();
  auto buttons = loadButtons("", {}, {}, {});
  volumeControl volume{.bounds = {15, 105, 24, 24}, .muted = true};
  const patchProgress progress{"Downloading data/world.pack", 0.5};
  compositeBuffer buf = newCompositeBuffer(nullptr, skin->width, skin->height);
  const frameParts parts{&*skin, &progress, nullptr, &buttons, &volume};
  ASSERT_TRUE(composeFrame(buf, parts));  // the first frame may set up fonts and buffers
  countingAllocations = true;
  allocations = 0;
  { std::vector<int> probe(3); }  // the counter itself works
  EXPECT_EQ(allocations, 1);
  // Clears the probe's allocation, so the next count belongs to the second frame alone.
  allocations = 0;
  composeFrame(buf, parts);
  // Counting stops before the check, so whatever the test macro allocates is left out.
  countingAllocations = false;
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace qvn
#endif
