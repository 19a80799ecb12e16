// The launcher's window logic, driven with the messages Windows would send,
// on the fake host: start-up, fades, closing, the mouse and the buttons.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "launcherfixture.h"
#include "pixels.h"
#include "platform/files.h"

namespace qvn::test {
namespace {

using std::chrono::milliseconds;

constexpr point kKeyed{5, 5};        // a colour-keyed pixel of the built-in skin
constexpr point kBody{520, 250};     // an opaque pixel that no button or login panel covers
constexpr point kExit{20, 480}, kSetup{480, 480}, kRun{540, 480};

button& named(Launcher& l, const std::string& name) {
  for (button& b : l.buttons) {
    if (b.name == name) return b;
  }
  throw std::runtime_error("no button " + name);
}

TEST(Startup, CentresTheSkinSizedWindowAndStartsFadeInAndPoll) {
  launcherFixture f;
  EXPECT_EQ(f.host.created.className, "QVNLauncher");
  EXPECT_EQ(f.host.created.title, "Quorvane");
  EXPECT_EQ(f.host.created.bounds, (rect{280, 262, 720, 500}));
  EXPECT_TRUE(f.host.shown);
  EXPECT_EQ(f.host.timers, (std::map<uint64_t, uint32_t>{{1, 8}, {2, 16}}));
  EXPECT_EQ(f.l().fadeAlpha, 0);
  EXPECT_EQ(f.l().fadeStart, f.host.clock);
  EXPECT_EQ(processLauncher(), &f.l());
  // The built-in skin puts the mute control 5 pixels below column 20's first opaque row.
  ASSERT_TRUE(f.l().volume);
  EXPECT_EQ(f.l().volume->bounds, (rect{15, 105, 24, 24}));
}

TEST(Startup, WithoutUpdatesSetupAndRunAreEnabledAtOnceOnTheLoginScreen) {
  for (int64_t updates : {0, 2}) {
    launcherFixture f(updates);
    EXPECT_FALSE(f.l().patcher);
    EXPECT_EQ(shown(f.l()), screenLogin);
    for (const button& b : f.l().buttons) EXPECT_FALSE(b.disabled) << b.name;
  }
}

TEST(Startup, WithUpdatesThePatchViewShowsAndSetupAndRunWait) {
  launcherFixture f(1);  // the fake server has no manifest: the run fails on its own task
  ASSERT_TRUE(f.l().patcher);
  EXPECT_EQ(shown(f.l()), screenPatch);
  EXPECT_EQ(f.l().updates->updateURL(), kUpdateURL);
  EXPECT_FALSE(named(f.l(), "exit").disabled);
  EXPECT_TRUE(named(f.l(), "setup").disabled);
  EXPECT_TRUE(named(f.l(), "run").disabled);
}

TEST(Startup, MutedConfigurationStartsTheControlMuted) {
  launcherFixture f(0, launcherConfig{.LauncherMuted = 1});
  EXPECT_TRUE(f.l().volume->muted);
  launcherFixture g(0, launcherConfig{.LauncherMuted = 2});
  EXPECT_FALSE(g.l().volume->muted);
}

TEST(Startup, WindowPositionTruncatesTowardZero) {
  const struct {
    point screen;
    point expected;
  } cases[] = {{{1280, 1024}, {280, 262}}, {{723, 501}, {1, 0}}, {{717, 499}, {-1, 0}}, {{100, 100}, {-310, -200}}};
  for (const auto& c : cases) {
    fakeWindowHost host;
    host.screen = c.screen;
    patchSetup patch;
    auto s = startLauncher(host, patch.install.str(), launcherConfig{.LauncherUpdates = 0}, nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ((point{host.created.bounds.x, host.created.bounds.y}), c.expected) << c.screen.x;
    setProcessLauncher(nullptr);
  }
}

TEST(Startup, AFailedWindowGivesE3AndLeavesNoLauncher) {
  fakeWindowHost host;
  host.createResult = fail("no desktop");
  patchSetup patch;
  auto s = startLauncher(host, patch.install.str(), launcherConfig{.LauncherUpdates = 0}, nullptr);
  ASSERT_FALSE(s);
  EXPECT_STREQ(s.error().code, "E:3");
  EXPECT_STREQ(s.error().message, "Failed to create the launcher window.");
  EXPECT_EQ(processLauncher(), nullptr);
}

TEST(Startup, ASkinFileInTheConfiguredFolderIsUsed) {
  patchSetup patch;
  const std::string folder = skinFolder(path::join(patch.install.str(), "data"), -3);
  EXPECT_EQ(folder, path::join(path::join(path::join(patch.install.str(), "data"), "launcher"), "-3"));
  ASSERT_TRUE(platform::makeDirectories(folder));
  // A 3 x 2 bitmap, 24 bits, bottom-up, all white.
  std::string bmp = "BM";
  auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bmp += static_cast<char>(v >> (8 * i)); };
  auto le16 = [&](uint16_t v) { bmp += static_cast<char>(v), bmp += static_cast<char>(v >> 8); };
  le32(54 + 24), le32(0), le32(54), le32(40), le32(3), le32(2), le16(1), le16(24), le32(0), le32(24);
  le32(0), le32(0), le32(0), le32(0);
  bmp += std::string(24, '\xff');  // two rows of three pixels, each padded to 12 bytes
  writeFile(path::join(folder, "skin.bmp"), bmp);
  fakeWindowHost host;
  auto s = startLauncher(host, patch.install.str(), launcherConfig{.LauncherSkin = -3, .LauncherUpdates = 0}, nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(host.created.bounds.w, 3);
  EXPECT_EQ(host.created.bounds.h, 2);
  setProcessLauncher(nullptr);
}

TEST(FadeIn, RisesLinearlyOver500msThenStops) {
  launcherFixture f;
  const struct {
    int64_t atMs;
    uint8_t alpha;
  } ticks[] = {{0, 0}, {8, 4}, {100, 51}, {499, 254}, {500, 255}};
  for (const auto& t : ticks) {
    f.host.clock = f.l().fadeStart + milliseconds(t.atMs);
    f.timer(kFadeInTimer);
    EXPECT_EQ(f.l().fadeAlpha, t.alpha) << t.atMs;
    EXPECT_EQ(f.host.frameAlphas.back(), t.alpha) << t.atMs;
  }
  EXPECT_TRUE(f.l().fadeDone);
  EXPECT_FALSE(f.host.timerRunning(kFadeInTimer));
  const size_t frames = f.host.frameAlphas.size();
  f.timer(kFadeInTimer);  // a tick still queued does nothing
  EXPECT_EQ(f.host.frameAlphas.size(), frames);
}

// What waits for the first frame (the music player's start) runs on the
// window's thread at the message after that frame, once; asked later, at the
// next message. The first frame goes out as the window is created.
TEST(FadeIn, WorkAfterTheFirstFrameWaitsForItAndRunsOnce) {
  fakeWindowHost host;
  TempDir install;
  auto skin = loadEmbeddedSkin();
  ASSERT_TRUE(skin);
  Launcher l(host, std::move(*skin), launcherConfig{}, install.str());
  std::vector<std::string> ran;
  const auto deliver = [&] {
    for (const postedMessage& m : host.takePosted()) l.handleMessage(m.message, m.wParam, m.lParam);
  };
  l.afterFirstFrame([&] { ran.push_back("before"); });
  deliver();
  EXPECT_TRUE(ran.empty()) << "ran before any frame";
  ASSERT_TRUE(l.createWindow());
  EXPECT_EQ(host.frameAlphas, std::vector<uint8_t>{0});
  EXPECT_TRUE(ran.empty()) << "ran within the frame";
  deliver();
  EXPECT_EQ(ran, std::vector<std::string>{"before"});
  l.afterFirstFrame([&] { ran.push_back("after"); });
  EXPECT_EQ(ran.size(), 1u) << "ran at once";
  deliver();
  host.advance(milliseconds(100));
  l.handleMessage(WM_TIMER_MESSAGE, kFadeInTimer, 0);
  deliver();
  EXPECT_EQ(ran, (std::vector<std::string>{"before", "after"}));
  l.handleMessage(WM_DESTROY_MESSAGE, 0, 0);
}

TEST(FadeOut, OverlapsTheFadeInEachTickByItsOwnFormula) {
  launcherFixture f;
  const clockTime shown = f.l().fadeStart;
  int actions = 0;
  f.host.clock = shown + milliseconds(200);
  f.l().startFadeOut([&] { ++actions; });
  EXPECT_EQ(f.host.timers.at(kFadeOutTimer), 8u);
  const struct {
    int64_t atMs;
    uint64_t timer;
    uint8_t alpha;
  } ticks[] = {
      {300, kFadeInTimer, 153},   // 300 * 255 / 500
      {300, kFadeOutTimer, 204},  // floor(255 * (1 - 100 / 500))
      {450, kFadeInTimer, 229},   {450, kFadeOutTimer, 127}, {500, kFadeInTimer, 255},
      {650, kFadeOutTimer, 25},   {700, kFadeOutTimer, 0},
  };
  for (const auto& t : ticks) {
    f.host.clock = shown + milliseconds(t.atMs);
    f.timer(t.timer);
    EXPECT_EQ(f.l().fadeAlpha, t.alpha) << t.atMs << " timer " << t.timer;
  }
  EXPECT_EQ(actions, 1);
  EXPECT_FALSE(f.host.timerRunning(kFadeOutTimer));
  EXPECT_FALSE(f.host.timerRunning(kFadeInTimer));
  EXPECT_EQ(f.host.frameAlphas.back(), 0);
}

TEST(FadeOut, LowersTheMusicUnlessMuted) {
  for (bool muted : {false, true}) {
    launcherFixture f;
    f.l().volume->muted = muted;
    f.l().startFadeOut({});
    for (int64_t ms : {100, 250, 500}) {
      f.host.clock = f.l().fadeOutStart + milliseconds(ms);
      f.timer(kFadeOutTimer);
    }
    // floor((1 - d) * 500) during the fade, 0 at its end; a muted player is only ever silenced.
    const std::vector<int64_t> expected = muted ? std::vector<int64_t>{0} : std::vector<int64_t>{400, 250, 0};
    EXPECT_EQ(f.audio->levels, expected) << muted;
  }
}

TEST(Close, FadesOutOnceThenDestroys) {
  launcherFixture f;
  f.send(WM_CLOSE_MESSAGE);
  EXPECT_TRUE(f.l().fadingOut);
  f.host.advance(milliseconds(100));
  f.send(WM_CLOSE_MESSAGE);  // ignored: the first fade-out keeps its start
  EXPECT_EQ(f.l().fadeOutStart + milliseconds(100), f.host.clock);
  f.host.clock = f.l().fadeOutStart + milliseconds(499);
  f.timer(kFadeOutTimer);
  EXPECT_EQ(f.host.destroyed, 0);
  f.host.clock = f.l().fadeOutStart + milliseconds(500);
  f.timer(kFadeOutTimer);
  EXPECT_EQ(f.host.destroyed, 1);
}

TEST(Close, AfterTheGameStartedDestroysAtOnce) {
  launcherFixture f;
  f.l().gameLaunched = true;
  f.send(WM_CLOSE_MESSAGE);
  EXPECT_EQ(f.host.destroyed, 1);
  EXPECT_FALSE(f.l().fadingOut);
}

TEST(Destroy, ReleasesWhatTheWindowOwnsAndEndsTheLoop) {
  launcherFixture f;
  f.l().musicTempFile = f.patch.install.file("music.tmp");
  writeFile(f.l().musicTempFile, "mp3");
  f.send(WM_DESTROY_MESSAGE);
  EXPECT_EQ(f.audio->stops, 1);
  EXPECT_FALSE(platform::fileStatus(f.l().musicTempFile));
  EXPECT_EQ(f.l().compBuf->pixels, nullptr);
  EXPECT_TRUE(f.host.quitPosted);
}

TEST(HitTest, KeyedPixelsLetTheMouseThrough) {
  launcherFixture f;
  f.host.clock += milliseconds(500);
  f.timer(kFadeInTimer);  // composes a frame
  const rect w = f.host.window;
  const auto hit = [&](point client) {
    return f.send(WM_NCHITTEST_MESSAGE, 0, makePointParam(w.x + client.x, w.y + client.y));
  };
  EXPECT_EQ(hit(kBody), HTCLIENT_RESULT);
  EXPECT_EQ(hit(kKeyed), HTTRANSPARENT_RESULT);
  EXPECT_EQ(hit({-1, 250}), HTTRANSPARENT_RESULT);
  EXPECT_EQ(hit({720, 250}), HTTRANSPARENT_RESULT);
}

TEST(Buttons, APressThatLeavesTheButtonIsCancelled) {
  launcherFixture f;
  f.mouse(WM_LBUTTONDOWN_MESSAGE, kExit.x, kExit.y);
  EXPECT_EQ(named(f.l(), "exit").state, buttonPressed);
  f.mouse(WM_MOUSEMOVE_MESSAGE, kBody.x, kBody.y);
  EXPECT_EQ(named(f.l(), "exit").state, buttonNormal);
  f.mouse(WM_LBUTTONUP_MESSAGE, kExit.x, kExit.y);
  EXPECT_FALSE(f.l().fadingOut);
  EXPECT_FALSE(f.host.captured);
}

TEST(Buttons, AReleaseOverThePressedButtonRunsItOnce) {
  launcherFixture f;
  ASSERT_TRUE(platform::makeDirectories(f.l().dataDir));
  f.mouse(WM_MOUSEMOVE_MESSAGE, kExit.x, kExit.y);
  EXPECT_EQ(named(f.l(), "exit").state, buttonHover);
  f.click(kExit.x, kExit.y);
  EXPECT_TRUE(f.l().fadingOut);
  EXPECT_EQ(named(f.l(), "exit").state, buttonNormal);
  f.click(kExit.x, kExit.y);  // Exit during the fade-out: ignored
  f.finishFadeOut();
  EXPECT_EQ(f.host.destroyed, 1);
  // Exit saved the configuration before fading out.
  EXPECT_TRUE(platform::fileStatus(path::join(f.l().dataDir, "general.cfg")));
}

TEST(Buttons, ADisabledButtonIsNotPressedAndStillBlocksADrag) {
  launcherFixture f(1);
  f.mouse(WM_LBUTTONDOWN_MESSAGE, kSetup.x, kSetup.y);
  EXPECT_EQ(named(f.l(), "setup").state, buttonNormal);
  EXPECT_FALSE(f.l().dragging);
  EXPECT_FALSE(f.host.captured);
}

TEST(Buttons, MouseLeaveReturnsThemToNormal) {
  launcherFixture f;
  f.mouse(WM_MOUSEMOVE_MESSAGE, kRun.x, kRun.y);
  EXPECT_EQ(named(f.l(), "run").state, buttonHover);
  EXPECT_TRUE(f.l().tracking);
  EXPECT_EQ(f.host.leaveRequests, 1);
  f.mouse(WM_MOUSEMOVE_MESSAGE, kRun.x + 1, kRun.y);
  EXPECT_EQ(f.host.leaveRequests, 1);  // one request until the mouse leaves
  f.send(WM_MOUSELEAVE_MESSAGE);
  EXPECT_EQ(named(f.l(), "run").state, buttonNormal);
  EXPECT_FALSE(f.l().tracking);
}

TEST(Clicks, TheFirstTakerKeepsTheClickFromTheRest) {
  enum taker { dialog, mute, panel, button, drag, nobody };
  const struct {
    bool dialogShown, panelOpen;
    point at;
    taker expected;
  } cases[] = {
      {true, false, {20, 110}, dialog},  {true, false, kExit, dialog},  {true, false, kBody, dialog},
      {false, true, {20, 110}, mute},    {false, true, {100, 140}, panel}, {false, true, {100, 120}, panel},
      {false, false, kExit, button},     {false, false, kBody, drag},    {false, false, kKeyed, nobody},
  };
  for (const auto& c : cases) {
    launcherFixture f;
    if (c.dialogShown) f.l().dialogs.showError("Broken.", false);
    f.l().settings.visible = c.panelOpen;
    const launcherConfig before = f.l().config;
    f.mouse(WM_LBUTTONDOWN_MESSAGE, c.at.x, c.at.y);
    const bool muted = f.l().volume->muted;
    const bool panelChanged = f.l().config.IsFullscreen != before.IsFullscreen;
    const bool pressed = named(f.l(), "exit").state == buttonPressed;
    const bool dragging = f.l().dragging;
    const taker got = muted ? mute : panelChanged ? panel : pressed ? button : dragging ? drag : nobody;
    // A click on the panel's title is the panel's although it changes nothing: nothing else may take it.
    const taker expected = c.expected == dialog || (c.expected == panel && c.at.y < 138) ? nobody : c.expected;
    EXPECT_EQ(got, expected) << c.at.x << "," << c.at.y << " dialog " << c.dialogShown << " panel " << c.panelOpen;
  }
}

TEST(Drag, TheBodyFollowsTheCursorUntilRelease) {
  launcherFixture f;
  const rect start = f.host.window;
  f.host.cursor = {start.x + kBody.x, start.y + kBody.y};
  f.mouse(WM_LBUTTONDOWN_MESSAGE, kBody.x, kBody.y);
  EXPECT_TRUE(f.l().dragging);
  EXPECT_TRUE(f.host.captured);
  const size_t frames = f.host.frameAlphas.size();
  f.host.cursor.x += 30, f.host.cursor.y -= 12;
  f.mouse(WM_MOUSEMOVE_MESSAGE, kBody.x + 30, kBody.y - 12);
  f.host.cursor.x += 5;
  f.mouse(WM_MOUSEMOVE_MESSAGE, kBody.x + 5, kBody.y);
  EXPECT_EQ(f.host.moves, (std::vector<point>{{start.x + 30, start.y - 12}, {start.x + 35, start.y - 12}}));
  EXPECT_EQ(f.host.frameAlphas.size(), frames);  // no frame while dragging
  f.mouse(WM_LBUTTONUP_MESSAGE, kBody.x + 5, kBody.y);
  EXPECT_FALSE(f.l().dragging);
  EXPECT_FALSE(f.host.captured);
}

TEST(Drag, AKeyedPixelStartsNone) {
  launcherFixture f;
  f.mouse(WM_LBUTTONDOWN_MESSAGE, kKeyed.x, kKeyed.y);
  EXPECT_FALSE(f.l().dragging);
}

TEST(Mute, TheControlTakesTheClickAndTheConfigurationFollows) {
  launcherFixture f;
  f.click(20, 110);
  EXPECT_TRUE(f.l().volume->muted);
  EXPECT_EQ(f.l().config.LauncherMuted, 1);
  EXPECT_EQ(f.audio->levels, (std::vector<int64_t>{0}));
  EXPECT_FALSE(f.l().dragging);  // the click went nowhere else
  f.click(20, 110);
  EXPECT_EQ(f.l().config.LauncherMuted, 0);
  EXPECT_EQ(f.audio->levels, (std::vector<int64_t>{0, 500}));
}

TEST(Settings, SetupOpensThePanelAndClosingItWritesGeneralCfg) {
  launcherFixture f;
  const std::string cfg = path::join(f.l().dataDir, "general.cfg");
  ASSERT_TRUE(platform::makeDirectories(f.l().dataDir));
  f.click(kSetup.x, kSetup.y);
  EXPECT_TRUE(f.l().settings.visible);
  EXPECT_FALSE(platform::fileStatus(cfg));
  f.click(kSetup.x, kSetup.y);
  EXPECT_FALSE(f.l().settings.visible);
  EXPECT_NE(readFile(cfg).find("resWidth"), std::string::npos);  // written although nothing changed
}

TEST(Settings, TheOpenPanelTakesEveryClickInsideIt) {
  launcherFixture f;
  f.l().settings.visible = true;
  f.click(100, 140);  // row 0, Display
  EXPECT_EQ(f.l().config.IsFullscreen, 1);
  f.click(100, 120);  // the title: taken, nothing changes, no drag
  EXPECT_EQ(f.l().config.IsFullscreen, 1);
  EXPECT_FALSE(f.l().dragging);
  f.mouse(WM_LBUTTONDOWN_MESSAGE, 330, 400);  // right of the panel, below the login panel: the body, a drag
  EXPECT_TRUE(f.l().dragging);
}

TEST(Frame, EachStepShowsInTheComposedFrame) {
  launcherFixture f(1);
  // An installed game has its data folder, where closing the panel saves general.cfg.
  ASSERT_TRUE(platform::makeDirectories(f.l().dataDir));
  const compositeBuffer& frame = *f.l().compBuf;
  const auto opaque = [](uint32_t hex) {
    const colour c = rgb(hex);
    return px{c.b, c.g, c.r, 255};
  };
  f.joinPatchRun();  // nothing served: the run fails, but the poll has not seen it yet
  f.l().patcher.reset();
  f.send(kRepaintMessage);
  EXPECT_EQ(at(frame, kKeyed.x, kKeyed.y), (px{0, 0, 0, 0}));
  const px setupDimmed = at(frame, kSetup.x, kSetup.y);
  for (button& b : f.l().buttons) b.disabled = false;
  f.send(kRepaintMessage);
  EXPECT_GT(at(frame, kSetup.x, kSetup.y)[2], setupDimmed[2]);  // no longer dimmed

  f.click(kSetup.x, kSetup.y);
  EXPECT_EQ(at(frame, 30, 100), opaque(0x64503C));  // the panel's frame
  EXPECT_EQ(at(frame, 31, 129), opaque(0x504132));  // its separator
  f.click(kSetup.x, kSetup.y);
  EXPECT_NE(at(frame, 31, 129), opaque(0x504132));

  f.click(20, 110);  // mute: the red mark
  EXPECT_EQ(at(frame, 15 + 15, 105 + 7), opaque(0xC85050));

  f.l().dialogs.showError("Broken.", false);
  f.send(kRepaintMessage);
  EXPECT_EQ(at(frame, 175, 190), opaque(0x191423));  // the dialog's panel over the skin
}

TEST(Keys, GoToTheSystemUnlessTheDialogTakesThem) {
  launcherFixture f;
  EXPECT_EQ(f.send(WM_KEYDOWN_MESSAGE, 'A'), 0x5AFE);
  f.l().dialogs.showError("Broken.", false);
  const size_t handled = f.host.defaultHandled.size();
  EXPECT_EQ(f.send(WM_KEYDOWN_MESSAGE, 'A'), 0);
  f.send(WM_CHAR_MESSAGE, 'a');
  EXPECT_EQ(f.host.defaultHandled.size(), handled);
  EXPECT_TRUE(f.l().dialogs.errorDlg && f.l().dialogs.errorDlg->visible);
  f.send(WM_KEYDOWN_MESSAGE, VK_RETURN_KEY);
  EXPECT_FALSE(f.l().dialogs.errorDlg && f.l().dialogs.errorDlg->visible);
}

TEST(Messages, UnknownOnesGetDefaultProcessing) {
  launcherFixture f;
  EXPECT_EQ(f.send(0x0005 /* WM_SIZE */), 0x5AFE);
  f.timer(99);  // an unknown timer: nothing
  EXPECT_EQ(f.host.defaultHandled, (std::vector<uint32_t>{0x0005}));
}

TEST(Handoff, WorkFromATaskRunsOnTheWindowThreadAtTheRepaint) {
  launcherFixture f;
  std::thread::id ranOn;
  int runs = 0;
  std::thread task([&] { f.l().runOnWindowThread([&] { ranOn = std::this_thread::get_id(), ++runs; }); });
  task.join();
  EXPECT_EQ(runs, 0);
  const size_t frames = f.host.frameAlphas.size();
  f.deliverPosted();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(f.host.frameAlphas.size(), frames + 1);
  f.send(kRepaintMessage);
  EXPECT_EQ(runs, 1);
}

TEST(Handoff, ATaskPostingWhileTheWindowDrainsLosesNothing) {
  launcherFixture f;
  constexpr int kPosts = 2000;
  int runs = 0;  // touched on the window's thread only
  std::thread task([&] {
    for (int i = 0; i < kPosts; ++i) f.l().runOnWindowThread([&runs] { ++runs; });
  });
  for (int spins = 0; runs < kPosts && spins < 1'000'000; ++spins) f.deliverPosted();
  task.join();
  f.deliverPosted();
  EXPECT_EQ(runs, kPosts);
}

}  // namespace
}  // namespace qvn::test

namespace qvn::test {
namespace {

int64_t caretNow = 1000000;
int64_t caretClock() { return caretNow; }

// The login fields' carets blink on caretClock, from now; focused: one of them
// has the focus.
void blinkOnTheTestsClock(Launcher& l, bool focused) {
  for (textInput* field : {&l.loginScreen->username, &l.loginScreen->password}) {
    field->clock = caretClock;
    field->resetBlink();
  }
  if (focused && !l.loginScreen->focus.focused()) l.loginScreen->focus.focusNext();
}

struct caretCase {
  const char* name;
  std::function<void(launcherFixture&)> arrange;
};

// A blinking caret alone recomposes and hands over its field's rows: the
// composed frame is the one a whole compose gives in the same state.
TEST(Frame, ACaretBlinkComposesItsFieldAloneAsAWholeFrameWould) {
  const caretCase cases[] = {
      {"an empty field", [](launcherFixture&) {}},
      {"typed text", [](launcherFixture& f) {
         for (const char c : std::string("player")) f.send(WM_CHAR_MESSAGE, static_cast<uint64_t>(c));
       }},
      // Text that runs past the field's right edge, and the caret after it.
      {"text past the field", [](launcherFixture& f) {
         textInput& field = f.l().loginScreen->username;
         for (int i = 0; i < 100 && field.measureTextWidth(*f.l().compBuf, field.cursorPos) < field.w; ++i) {
           f.send(WM_CHAR_MESSAGE, 'W');
         }
         ASSERT_GE(field.measureTextWidth(*f.l().compBuf, field.cursorPos), field.w);
       }},
      {"the settings panel open", [](launcherFixture& f) { f.click(kSetup.x, kSetup.y); }},
      {"a dialog over the screen", [](launcherFixture& f) {
         f.l().dialogs.showError("A message over the login panel", false);
       }},
      {"the password field", [](launcherFixture& f) {
         f.send(WM_KEYDOWN_MESSAGE, 0x09);  // Tab
         for (const char c : std::string("secret")) f.send(WM_CHAR_MESSAGE, static_cast<uint64_t>(c));
       }},
  };
  for (const caretCase& c : cases) {
    SCOPED_TRACE(c.name);
    launcherFixture f;
    Launcher& l = f.l();
    ASSERT_TRUE(l.loginScreen);
    blinkOnTheTestsClock(l, false);
    f.host.clock += milliseconds(kFadeMs);
    f.timer(kFadeInTimer);
    if (!l.loginScreen->focus.focused()) l.loginScreen->focus.focusNext();
    c.arrange(f);
    f.timer(kPatchPollTimer);  // the whole frame after the messages
    ASSERT_FALSE(f.host.frameChanges.empty());
    EXPECT_FALSE(f.host.frameChanges.back()) << "a message's frame is composed whole";
    const textInput* field = l.loginScreen->focus.focused();
    ASSERT_NE(field, nullptr);
    const size_t bytes = static_cast<size_t>(l.compBuf->width * l.compBuf->height * 4);
    const std::vector<uint8_t> before(l.compBuf->pixels, l.compBuf->pixels + bytes);

    caretNow += kCaretBlinkMs;
    f.timer(kPatchPollTimer);
    ASSERT_TRUE(f.host.frameChanges.back());
    EXPECT_EQ(*f.host.frameChanges.back(), (rect{0, field->y, 720, field->h}));
    const std::vector<uint8_t> blinked(l.compBuf->pixels, l.compBuf->pixels + bytes);
    EXPECT_NE(blinked, before) << "the caret did not change";

    l.updateLayeredWindow();  // a whole frame in the same state
    const std::vector<uint8_t> whole(l.compBuf->pixels, l.compBuf->pixels + bytes);
    EXPECT_TRUE(blinked == whole) << "the frame differs from a whole compose";
  }
}

}  // namespace
}  // namespace qvn::test

namespace qvn::test {
namespace {

// With no patch run under way the poll waits for the caret's next blink; any
// message brings the quick poll back, for a frame that may have gone stale.
TEST(PatchPoll, WaitsForTheCaretWhileNothingElseChanges) {
  launcherFixture f;
  Launcher& l = f.l();
  ASSERT_TRUE(l.loginScreen);
  blinkOnTheTestsClock(l, true);
  EXPECT_EQ(f.host.timers.at(kPatchPollTimer), kPatchPollPeriodMs);
  f.timer(kPatchPollTimer);
  EXPECT_EQ(f.host.timers.at(kPatchPollTimer), static_cast<uint32_t>(kCaretBlinkMs));
  caretNow += 200;
  f.timer(kPatchPollTimer);
  EXPECT_EQ(f.host.timers.at(kPatchPollTimer), static_cast<uint32_t>(kCaretBlinkMs - 200));
  f.mouse(WM_MOUSEMOVE_MESSAGE, 400, 300);
  EXPECT_EQ(f.host.timers.at(kPatchPollTimer), kPatchPollPeriodMs);
  const size_t frames = f.host.frameAlphas.size();
  f.timer(kPatchPollTimer);  // the frame the message may have changed
  EXPECT_EQ(f.host.frameAlphas.size(), frames + 1);
  EXPECT_EQ(f.host.timers.at(kPatchPollTimer), static_cast<uint32_t>(kCaretBlinkMs - 200));
  // Without a focused field nothing blinks: the poll runs at its slowest.
  l.loginScreen->focus.clearFocus();
  f.timer(kPatchPollTimer);
  f.timer(kPatchPollTimer);
  EXPECT_EQ(f.host.timers.at(kPatchPollTimer), kIdlePollPeriodMs);
}

// While the patch run is under way its progress is read at the quick pace.
TEST(PatchPoll, KeepsItsPaceWhileThePatchRunIsUnderWay) {
  launcherFixture f(1, {}, [](patchSetup& p) { p.http.serve(kManifestURL, fakeRoute{.body = "", .hold = true}); });
  ASSERT_TRUE(f.patch.http.waitUntil([](size_t started, size_t) { return started >= 1; }));
  for (int i = 0; i < 3; ++i) f.timer(kPatchPollTimer);
  EXPECT_EQ(f.host.timers.at(kPatchPollTimer), kPatchPollPeriodMs);
  f.patch.http.release(kManifestURL);
}

}  // namespace
}  // namespace qvn::test

namespace qvn::test {
namespace {

// A hit test asks about a pixel and changes nothing: the poll keeps waiting
// for the caret, and no frame is composed for it. (Wine sends one after each
// frame while the cursor rests on the window.)
TEST(PatchPoll, AHitTestKeepsTheIdlePollAndComposesNothing) {
  launcherFixture f;
  Launcher& l = f.l();
  ASSERT_TRUE(l.loginScreen);
  blinkOnTheTestsClock(l, true);
  f.timer(kPatchPollTimer);
  ASSERT_EQ(f.host.timers.at(kPatchPollTimer), static_cast<uint32_t>(kCaretBlinkMs));
  const size_t frames = f.host.frameAlphas.size();
  for (int i = 0; i < 3; ++i) (void)l.handleMessage(WM_NCHITTEST_MESSAGE, 0, makePointParam(400, 300));
  EXPECT_EQ(f.host.timers.at(kPatchPollTimer), static_cast<uint32_t>(kCaretBlinkMs));
  caretNow += 100;  // a poll before the blink is due
  f.timer(kPatchPollTimer);
  EXPECT_EQ(f.host.frameAlphas.size(), frames);
  EXPECT_EQ(f.host.timers.at(kPatchPollTimer), static_cast<uint32_t>(kCaretBlinkMs - 100));
}

}  // namespace
}  // namespace qvn::test
