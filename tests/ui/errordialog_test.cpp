/*
 * Draws the error dialogs into memory buffers and reads pixels back, and feeds them mouse and key
 * messages without a real window. A recordingWindow takes the window's place and keeps what a
 * dialog asks of it: redraws as a count, posted messages as a list. An errorDialogs object is
 * built on that window, so the window is declared first and outlives it. The standalone error
 * needs no window: painting fills in the button rectangle of a plain state struct, and the hit
 * test is then asked about that state.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "ui/errordialog.h"
#include "ui/palette.h"

#include "pixels.h"

namespace qvn {
namespace {

using test::at;
using test::px;
using test::set;

// Pixels lie in memory as blue, green, red, alpha, so the members are turned round here. With
// alpha 255, a pixel of the right colour that is still transparent does not compare equal.
px opaque(colour c) { return {c.b, c.g, c.r, 255}; }

// A redraw request only raises the counter, so a test that wants pixels has to call
// renderErrorDialog itself.
class recordingWindow : public errorDialogWindow {
 public:
  void updateLayeredWindow() override { ++frames; }
  void postMessage(uint32_t message, uint64_t wParam, int64_t lParam) override {
    posted.push_back({message, wParam, lParam});
  }
  int frames = 0;
  struct post {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
  };
  std::vector<post> posted;
};

// Pixels in a box that differ from the panel colour (the ink of text).
int64_t inkIn(const compositeBuffer& buf, int64_t x, int64_t y, int64_t w, int64_t h, colour background) {
  // The box must lie on one flat background, because a border or separator inside it would count
  // as ink. Alpha is compared too.
  int64_t n = 0;
  for (int64_t yy = y; yy < y + h; ++yy)
    for (int64_t xx = x; xx < x + w; ++xx) n += at(buf, xx, yy) != opaque(background);
  return n;
}

TEST(ErrorDialog, DrawnCentredWithItsButton) {
  recordingWindow window;
  errorDialogs dialogs(window);
  compositeBuffer buf = newCompositeBuffer(nullptr, 720, 500);
  dialogs.renderErrorDialog(buf, 720, 500);  // no dialog: nothing
  EXPECT_EQ(at(buf, 300, 250), (px{0, 0, 0, 0}));

  dialogs.showError("Failed to download the file list. [E:7]", true);
  dialogs.renderErrorDialog(buf, 720, 500);
  // Gives alpha 255 to coloured pixels left at alpha 0, since the comparisons below expect opaque
  // ones.
  buf.fixAlpha();
  const errorDialog& d = *dialogs.errorDlg;
  // A 380 by 200 panel centred in 720 by 500 starts at (170, 150) and ends at (549, 349). The
  // button then keeps 550 - 535 = 15 pixels to the right edge and 350 - 338 = 12 to the lower one.
  EXPECT_EQ(d.btn, (rect{465, 312, 70, 26}));
  EXPECT_EQ(at(buf, 170, 150), opaque(colorBorder));
  EXPECT_EQ(at(buf, 549, 349), opaque(colorBorder));
  EXPECT_EQ(at(buf, 171, 151), opaque(colorPanel));
  EXPECT_EQ(at(buf, 169, 150), (px{0, 0, 0, 0}));
  EXPECT_EQ(at(buf, 250, 180), opaque(colorBorder));  // separator
  EXPECT_EQ(at(buf, 466, 313), opaque(colorButton));
  EXPECT_GT(inkIn(buf, 185, 156, 80, 24, colorPanel), 20);   // title
  EXPECT_GT(inkIn(buf, 185, 188, 300, 16, colorPanel), 40);  // first message line
  EXPECT_EQ(inkIn(buf, 185, 322, 100, 16, colorPanel), 0);   // no code line
  EXPECT_GT(inkIn(buf, 480, 316, 40, 18, colorButton), 5);   // "OK"
}

TEST(ErrorDialog, NoticeHasItsOwnTitleColour) {
  recordingWindow window;
  errorDialogs dialogs(window);
  const auto titleBlueness = [&] {
    compositeBuffer buf = newCompositeBuffer(nullptr, 720, 500);
    dialogs.renderErrorDialog(buf, 720, 500);
    int64_t bluer = 0, redder = 0;
    for (int64_t y = 156; y < 180; ++y)
      for (int64_t x = 185; x < 260; ++x) {
        const px p = at(buf, x, y);
        if (p == opaque(colorPanel)) continue;
        // Index 0 is blue and 2 is red. The lead of more than 20 keeps near-grey pixels out of
        // both counts.
        bluer += p[0] > p[2] + 20;
        redder += p[2] > p[0] + 20;
      }
    return bluer - redder;
  };
  dialogs.showInfoDialog(kRestartNotice);
  EXPECT_TRUE(dialogs.errorDlg->fatal);
  EXPECT_EQ(dialogs.errorDlg->title, "Notice");
  EXPECT_GT(titleBlueness(), 10);
  dialogs.showError("x", false);
  EXPECT_LT(titleBlueness(), -10);
}

TEST(ErrorDialog, TakesAllInputAndDismissesOnOkEnterOrEscape) {
  recordingWindow window;
  errorDialogs dialogs(window);
  // With no dialog open the handlers return false. While one is open they return true even for
  // input that changes nothing, such as the key 'A' below.
  EXPECT_FALSE(dialogs.handleErrorDialogMouse(WM_MOUSEMOVE_MESSAGE, 0, 0));
  EXPECT_FALSE(dialogs.handleErrorDialogKey(VK_RETURN_KEY));

  compositeBuffer buf = newCompositeBuffer(nullptr, 720, 500);
  dialogs.showError("Could not enter the game.", false);
  dialogs.renderErrorDialog(buf, 720, 500);
  EXPECT_TRUE(dialogs.handleErrorDialogMouse(WM_MOUSEMOVE_MESSAGE, 470, 320));
  EXPECT_TRUE(dialogs.errorDlg->btnHover);
  EXPECT_TRUE(dialogs.handleErrorDialogMouse(WM_MOUSEMOVE_MESSAGE, 471, 321));
  EXPECT_EQ(window.frames, 1);  // redrawn only when the hover changes
  EXPECT_TRUE(dialogs.handleErrorDialogMouse(WM_MOUSEMOVE_MESSAGE, 535, 320));  // right edge is outside
  EXPECT_FALSE(dialogs.errorDlg->btnHover);

  // Pressed on OK, released outside: nothing. Pressed outside, released on OK: dismissed.
  EXPECT_TRUE(dialogs.handleErrorDialogMouse(WM_LBUTTONDOWN_MESSAGE, 470, 320));
  EXPECT_TRUE(dialogs.handleErrorDialogMouse(WM_LBUTTONUP_MESSAGE, 10, 10));
  ASSERT_TRUE(dialogs.errorDlg);
  EXPECT_TRUE(dialogs.handleErrorDialogKey('A'));
  ASSERT_TRUE(dialogs.errorDlg);
  EXPECT_TRUE(dialogs.handleErrorDialogMouse(WM_LBUTTONDOWN_MESSAGE, 10, 10));
  // (465, 312) is the button's top left pixel and counts as inside, unlike x 535 = 465 + 70 above.
  EXPECT_TRUE(dialogs.handleErrorDialogMouse(WM_LBUTTONUP_MESSAGE, 465, 312));
  EXPECT_FALSE(dialogs.errorDlg);
  // Hover on, hover off and the dismissal make three frames; the presses, the release outside and
  // the key 'A' add none.
  EXPECT_EQ(window.frames, 3);
  EXPECT_TRUE(window.posted.empty());

  // Each pass opens a new fatal notice, so two dismissals post two messages.
  for (uint64_t key : {VK_RETURN_KEY, VK_ESCAPE_KEY}) {
    dialogs.showInfoDialog(kRestartNotice);
    EXPECT_TRUE(dialogs.handleErrorDialogKey(key));
    EXPECT_FALSE(dialogs.errorDlg);
  }
  ASSERT_EQ(window.posted.size(), 2u);  // fatal: the close request, both parameters 0
  EXPECT_EQ(window.posted[1].message, WM_CLOSE_MESSAGE);
  EXPECT_EQ(window.posted[1].wParam, 0u);
  EXPECT_EQ(window.posted[1].lParam, 0);
  dialogs.dismissError();  // nothing to dismiss
  EXPECT_EQ(window.posted.size(), 2u);
}

TEST(StandaloneError, PaintsMessageCodeAndButton) {
  for (const std::string code : {"E:2", ""}) {
    compositeBuffer buf = newCompositeBuffer(nullptr, kStandaloneWidth, kStandaloneHeight);
    dlgState state{.msg = "Failed to load the launcher skin.", .code = code};
    paintStandaloneError(buf, state);
    // The margins are those of the dialog: 400 - 15 - 70 = 315 and 220 - 12 - 26 = 182.
    EXPECT_EQ(state.btn, (rect{315, 182, 70, 26}));
    EXPECT_EQ(at(buf, 0, 0), opaque(colorBorder));
    EXPECT_EQ(at(buf, 399, 219), opaque(colorBorder));
    EXPECT_EQ(at(buf, 5, 5), opaque(colorPanel));
    EXPECT_EQ(at(buf, 316, 183), opaque(colorButton));
    EXPECT_GT(inkIn(buf, 15, 38, 300, 16, colorPanel), 40);
    if (code.empty()) {
      EXPECT_EQ(inkIn(buf, 15, 192, 60, 16, colorPanel), 0);
    } else {
      EXPECT_GT(inkIn(buf, 15, 192, 60, 16, colorPanel), 5);
    }
    EXPECT_TRUE(standaloneButtonContains(state, 315, 182));
    EXPECT_FALSE(standaloneButtonContains(state, 385, 182));
  }
}

}  // namespace
}  // namespace qvn
