// How frames reach a layered window: what is handed over to the main window,
// what a patch window shows instead, and when the patch is folded back.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "window/handover.h"

namespace qvn::test {
namespace {

constexpr int64_t kW = 40, kH = 30;

// A frame of opaque pixels of one value, to be changed in places.
struct frame {
  std::vector<uint8_t> px = std::vector<uint8_t>(kW * kH * 4, 0x40);
  frame() {
    for (int64_t i = 0; i < kW * kH; ++i) px[i * 4 + 3] = 255;
  }
  frame& fill(const rect& r, uint8_t value, uint8_t alpha = 255) {
    for (int64_t y = r.y; y < r.bottom(); ++y) {
      for (int64_t x = r.x; x < r.right(); ++x) {
        uint8_t* p = &px[(y * kW + x) * 4];
        p[0] = p[1] = p[2] = value;
        p[3] = alpha;
      }
    }
    return *this;
  }
};

const rect kCaret{10, 5, 1, 14};

struct step {
  const char* name;
  frame next;
  uint8_t alpha = 255;
  bool patchAllowed = true;
  bool whole = false;
  std::optional<rect> main;
  std::optional<rect> patch;
  bool hidePatch = false;
};

TEST(FrameHandover, SmallOpaqueChangesGoToThePatchAndAWiderOneFoldsIt) {
  frame caretOn;
  caretOn.fill(kCaret, 0xE0);
  const step steps[] = {
      {"the first frame, whole", frame{}, 255, true, true},
      {"the same frame: nothing", frame{}},
      {"a caret: the patch", caretOn, 255, true, false, std::nullopt, kCaret},
      {"the caret goes: the same patch", frame{}, 255, true, false, std::nullopt, kCaret},
      {"the caret again", caretOn, 255, true, false, std::nullopt, kCaret},
      {"a change elsewhere: the main window takes it and the patch's part",
       frame(caretOn).fill({30, 20, 2, 2}, 0x10), 255, true, false, rect{10, 5, 22, 17}, std::nullopt, true},
      {"the caret goes while no patch may show: the main window", frame{}.fill({30, 20, 2, 2}, 0x10), 255, false,
       false, kCaret},
      {"a change that is not opaque: the main window", frame{}.fill({30, 20, 2, 2}, 0x10).fill({0, 0, 1, 1}, 0, 128),
       255, true, false, rect{0, 0, 1, 1}},
      {"a change too large for a patch: the main window",
       frame{}.fill({30, 20, 2, 2}, 0x10).fill({0, 0, 1, 1}, 0, 128).fill({0, 0, 40, 26}, 0x22), 255, true, false,
       rect{0, 0, 40, 26}},
  };
  frameHandover h;
  std::vector<uint8_t> shown(kW * kH * 4);
  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    const auto p = h.take(shown.data(), s.next.px.data(), kW, kH, s.alpha, nullptr, s.patchAllowed);
    EXPECT_EQ(p.whole, s.whole);
    EXPECT_EQ(p.main, s.main);
    EXPECT_EQ(p.patch, s.patch);
    EXPECT_EQ(p.hidePatch, s.hidePatch);
    EXPECT_EQ(h.patch(), s.patch);
    // What the screen shows is the frame, wherever it was handed over.
    EXPECT_EQ(shown, s.next.px);
  }
}

TEST(FrameHandover, APatchOnlyGrowsByFoldingAndGoesWithAnOpacityChange) {
  frameHandover h;
  std::vector<uint8_t> shown(kW * kH * 4);
  (void)h.take(shown.data(), frame{}.px.data(), kW, kH, 255, nullptr, true);
  ASSERT_EQ(h.take(shown.data(), frame{}.fill(kCaret, 0xE0).px.data(), kW, kH, 255, nullptr, true).patch, kCaret);
  // A caret one pixel to the right: beyond the patch, so the main window takes both.
  const auto moved = h.take(shown.data(), frame{}.fill({11, 5, 1, 14}, 0xE0).px.data(), kW, kH, 255, nullptr, true);
  EXPECT_EQ(moved.main, (rect{10, 5, 2, 14}));
  EXPECT_TRUE(moved.hidePatch);
  EXPECT_FALSE(moved.patch);
  // Shown again at its new place; a fade's opacity hands the whole frame over
  // and takes the patch away.
  EXPECT_EQ(h.take(shown.data(), frame{}.px.data(), kW, kH, 255, nullptr, true).patch, (rect{11, 5, 1, 14}));
  const auto faded = h.take(shown.data(), frame{}.px.data(), kW, kH, 200, nullptr, true);
  EXPECT_TRUE(faded.whole);
  EXPECT_TRUE(faded.hidePatch);
  EXPECT_FALSE(h.patch());
  // At an opacity below full, nothing goes to a patch.
  const auto dim = h.take(shown.data(), frame{}.fill(kCaret, 0xE0).px.data(), kW, kH, 200, nullptr, true);
  EXPECT_EQ(dim.main, kCaret);
  EXPECT_FALSE(dim.patch);
}

TEST(FrameHandover, AFoldGivesTheMainWindowThePatchOnce) {
  frameHandover h;
  std::vector<uint8_t> shown(kW * kH * 4);
  (void)h.take(shown.data(), frame{}.px.data(), kW, kH, 255, nullptr, true);
  EXPECT_FALSE(h.fold());
  (void)h.take(shown.data(), frame{}.fill(kCaret, 0xE0).px.data(), kW, kH, 255, nullptr, true);
  EXPECT_EQ(h.fold(), kCaret);
  EXPECT_FALSE(h.fold());
  // The next change at the same place is a new patch, not a hidden one.
  const auto next = h.take(shown.data(), frame{}.px.data(), kW, kH, 255, nullptr, true);
  EXPECT_EQ(next.patch, kCaret);
  EXPECT_FALSE(next.hidePatch);
  // A new buffer: the whole frame again, the patch gone with it.
  h.forget();
  const auto again = h.take(shown.data(), frame{}.px.data(), kW, kH, 255, nullptr, true);
  EXPECT_TRUE(again.whole);
  EXPECT_TRUE(again.hidePatch);
}

// Only the part a frame says changed is compared: a difference outside it is
// not handed over (the caller vouches for it).
TEST(FrameHandover, OnlyTheChangedPartIsCompared) {
  frameHandover h;
  std::vector<uint8_t> shown(kW * kH * 4);
  (void)h.take(shown.data(), frame{}.px.data(), kW, kH, 255, nullptr, true);
  const rect strip{0, 5, kW, 14};
  const auto p =
      h.take(shown.data(), frame{}.fill(kCaret, 0xE0).fill({0, 25, 40, 5}, 0).px.data(), kW, kH, 255, &strip, false);
  EXPECT_EQ(p.main, kCaret);
}

}  // namespace
}  // namespace qvn::test
