// The window at the display's scale: its size and place, the frame drawn at
// that size, the mouse taken back to layout units, and a move to a monitor of
// another scale.
#include <gtest/gtest.h>

#include "launcherfixture.h"
#include "pixels.h"
#include "screens/login.h"

namespace qvn::test {
namespace {

using std::chrono::milliseconds;

constexpr point kBody{520, 250}, kKeyed{5, 5};
constexpr point kLoginPanelTop{300, 115};  // the login panel's frame
constexpr point kLogin{300, 314};          // the Login button
constexpr px kFrameColour{60, 80, 100, 255};

struct scaleCase {
  uint32_t dpi;
  rect window;  // on the fake host's 1280 x 1024 screen
};

// 100 %, 125 %, 150 % and 200 %.
constexpr scaleCase kScales[] = {{96, {280, 262, 720, 500}},
                                 {120, {190, 199, 900, 625}},
                                 {144, {100, 137, 1080, 750}},
                                 {192, {-80, 12, 1440, 1000}}};

point toDevice(const Launcher& l, point p) { return {l.scale.toDevice(p.x), l.scale.toDevice(p.y)}; }

// The window's hit test at a point of the layout, shown at the window's scale.
int64_t hitAt(launcherFixture& f, point layout) {
  const point client = toDevice(f.l(), layout);
  const rect w = f.host.window;
  return f.send(WM_NCHITTEST_MESSAGE, 0, makePointParam(w.x + client.x, w.y + client.y));
}

void clickAt(launcherFixture& f, point layout) {
  const point client = toDevice(f.l(), layout);
  f.click(client.x, client.y);
}

void fadeIn(launcherFixture& f) {
  f.host.clock += milliseconds(500);
  f.timer(kFadeInTimer);
}

TEST(DisplayScale, TheWindowItsFrameAndItsInputFollowTheScale) {
  for (const scaleCase& c : kScales) {
    SCOPED_TRACE(c.dpi);
    launcherFixture f(0, {}, {}, c.dpi);
    EXPECT_EQ(f.host.created.bounds, c.window);
    ASSERT_TRUE(f.l().compBuf);
    const compositeBuffer& frame = *f.l().compBuf;
    EXPECT_EQ(frame.width, c.window.w);
    EXPECT_EQ(frame.height, c.window.h);
    fadeIn(f);
    const point panel = toDevice(f.l(), kLoginPanelTop);
    EXPECT_EQ(at(frame, panel.x, panel.y), kFrameColour);
    EXPECT_EQ(hitAt(f, kBody), HTCLIENT_RESULT);
    EXPECT_EQ(hitAt(f, kKeyed), HTTRANSPARENT_RESULT);
    // Login with empty fields answers on the screen itself.
    clickAt(f, kLogin);
    EXPECT_EQ(f.l().loginScreen->errorMsg, kCredentialsRequired);
  }
}

TEST(DisplayScale, AMoveToAnotherScaleTakesTheSuggestedRectangleAndRedraws) {
  launcherFixture f;
  fadeIn(f);
  const size_t framesBefore = f.host.frameAlphas.size();
  suggestedRect suggested{100, 50, 1540, 1050};
  f.send(WM_DPICHANGED_MESSAGE, 192 | 192 << 16, reinterpret_cast<int64_t>(&suggested));
  EXPECT_EQ(f.host.window, (rect{100, 50, 1440, 1000}));
  EXPECT_EQ(f.l().scale.dpi, 192u);
  ASSERT_TRUE(f.l().compBuf);
  EXPECT_EQ(f.l().compBuf->width, 1440);
  EXPECT_EQ(f.l().compBuf->height, 1000);
  EXPECT_GT(f.host.frameAlphas.size(), framesBefore);
  const point panel = toDevice(f.l(), kLoginPanelTop);
  EXPECT_EQ(at(*f.l().compBuf, panel.x, panel.y), kFrameColour);
  clickAt(f, kLogin);
  EXPECT_EQ(f.l().loginScreen->errorMsg, kCredentialsRequired);
}

int64_t caretNow = 1000000;

TEST(DisplayScale, TheCaretsAreaIsHandedOverInPixels) {
  launcherFixture f(0, {}, {}, 144);
  Launcher& l = f.l();
  l.loginScreen->username.clock = [] { return caretNow; };
  l.loginScreen->username.resetBlink();
  fadeIn(f);
  clickAt(f, {200, 190});  // into the account name
  f.timer(kPatchPollTimer);  // the whole frame after the click
  caretNow += kCaretBlinkMs;
  f.timer(kPatchPollTimer);
  ASSERT_TRUE(f.host.frameChanges.back());
  const textInput& field = l.loginScreen->username;
  EXPECT_EQ(*f.host.frameChanges.back(), l.scale.toDevice(rect{0, field.y, 720, field.h}));
  EXPECT_EQ(f.host.frameChanges.back()->w, 1080);
}

}  // namespace
}  // namespace qvn::test
