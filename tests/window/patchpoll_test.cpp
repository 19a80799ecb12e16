// The window's poll of a running patch run, and the Run button that waits for it.
#include <gtest/gtest.h>

#include "base/path.h"
#include "launcherfixture.h"
#include "pixels.h"

namespace qvn::test {
namespace {

constexpr point kRun{540, 480};

bool enabled(Launcher& l, const std::string& name) {
  for (const button& b : l.buttons) {
    if (b.name == name) return !b.disabled;
  }
  return false;
}

TEST(PatchPoll, AFinishedRunEnablesSetupAndRunAndLeavesThePatchView) {
  launcherFixture f(1, {}, [](patchSetup& p) {
    p.list("data/world.pack", "world");
    p.serveManifest();
    p.serveFile("data/world.pack", "world");
  });
  f.timer(kPatchPollTimer);  // may come before the run ends: nothing changes but the frame
  f.joinPatchRun();
  EXPECT_TRUE(f.l().patcher->isDone());
  f.timer(kPatchPollTimer);
  EXPECT_TRUE(enabled(f.l(), "setup"));
  EXPECT_TRUE(enabled(f.l(), "run"));
  EXPECT_EQ(shown(f.l()), screenLogin);
  EXPECT_TRUE(f.host.timerRunning(kPatchPollTimer));
  // The bar stays, full, with the final status.
  const compositeBuffer& frame = *f.l().compBuf;
  EXPECT_EQ(at(frame, 580, 455), (px{0x46, 0x6E, 0x8C, 255}));
  EXPECT_EQ(at(frame, 10, 455), (px{0x32, 0x3C, 0x50, 255}));
}

// A login by saved token may finish before the patch run: the end of the
// run leaves the patch view only, never the screen the login moved on to.
TEST(PatchPoll, TheEndOfTheRunKeepsAScreenReachedMeanwhile) {
  launcherFixture f(1, {}, [](patchSetup& p) {
    p.list("data/world.pack", "world");
    p.serveManifest();
    p.serveFile("data/world.pack", "world");
  });
  f.l().serverScreen = newServerScreen({{.ID = 4, .Name = "Aurora"}});
  show(f.l(), screenServerSelect);
  f.joinPatchRun();
  f.timer(kPatchPollTimer);
  EXPECT_TRUE(enabled(f.l(), "run"));  // the poll has seen the run's end
  EXPECT_EQ(shown(f.l()), screenServerSelect);
}

TEST(PatchPoll, AFailedRunStopsThePollAndShowsItsMessageAsAFatalError) {
  launcherFixture f(1);  // nothing served: the manifest cannot be fetched
  f.joinPatchRun();
  f.timer(kPatchPollTimer);
  EXPECT_FALSE(f.host.timerRunning(kPatchPollTimer));
  ASSERT_TRUE(f.l().dialogs.errorDlg);
  EXPECT_EQ(f.l().dialogs.errorDlg->message, kPatchConnectMessage);
  EXPECT_TRUE(f.l().dialogs.errorDlg->fatal);
  EXPECT_EQ(shown(f.l()), screenPatch);
  EXPECT_FALSE(enabled(f.l(), "run"));
  // Dismissing it closes the launcher through a fade-out.
  f.send(WM_KEYDOWN_MESSAGE, VK_RETURN_KEY);
  f.deliverPosted();
  EXPECT_TRUE(f.l().fadingOut);
  f.finishFadeOut();
  EXPECT_EQ(f.host.destroyed, 1);
}

TEST(PatchPoll, ANewLauncherShowsTheRestartNotice) {
  launcherFixture f(1, {}, [](patchSetup& p) {
    p.list("launcher.exe", "new launcher");
    p.serveManifest();
    p.serveFile("launcher.exe", "new launcher");
  });
  f.joinPatchRun();
  ASSERT_TRUE(f.l().patcher->needsRestart());
  f.timer(kPatchPollTimer);
  EXPECT_FALSE(f.host.timerRunning(kPatchPollTimer));
  ASSERT_TRUE(f.l().dialogs.errorDlg);
  EXPECT_EQ(f.l().dialogs.errorDlg->message, "The launcher has been updated.\n\nPlease click OK to restart.");
  EXPECT_TRUE(f.l().dialogs.errorDlg->isInfo);
}

TEST(PatchPoll, ComposesOnlyWhatCouldHaveChanged) {
  launcherFixture f(1, {}, [](patchSetup& p) { p.http.serve(kManifestURL, fakeRoute{.body = "", .hold = true}); });
  ASSERT_TRUE(f.patch.http.waitUntil([](size_t started, size_t) { return started >= 1; }));
  const auto framesAfterTick = [&] {
    const size_t before = f.host.frameAlphas.size();
    f.timer(kPatchPollTimer);
    return f.host.frameAlphas.size() - before;
  };
  framesAfterTick();
  EXPECT_EQ(framesAfterTick(), 0u);  // nothing happened since the last frame
  f.l().patcher->setProgress("Checking files...", 0.25);
  EXPECT_EQ(framesAfterTick(), 1u);  // the run moved
  EXPECT_EQ(framesAfterTick(), 0u);
  f.mouse(WM_MOUSEMOVE_MESSAGE, 100, 300);  // a message: hover flags may have changed
  EXPECT_EQ(framesAfterTick(), 1u);
  EXPECT_EQ(framesAfterTick(), 0u);
  f.patch.http.release(kManifestURL);
}

TEST(RunButton, WaitsForThePatchRunAndIgnoresASecondPress) {
  launcherFixture f(1, {}, [](patchSetup& p) { p.http.serve(kManifestURL, fakeRoute{.body = "", .hold = true}); });
  ASSERT_TRUE(f.patch.http.waitUntil([](size_t started, size_t) { return started >= 1; }));
  for (button& b : f.l().buttons) b.disabled = false;
  f.click(kRun.x, kRun.y);
  EXPECT_FALSE(f.l().fadingOut);  // the run is not done
  f.patch.http.release(kManifestURL);
  f.joinPatchRun();
  f.l().patcher.reset();
  f.click(kRun.x, kRun.y);
  ASSERT_TRUE(f.l().fadingOut);
  const clockTime began = f.l().fadeOutStart;
  f.host.advance(std::chrono::milliseconds(100));
  f.click(kRun.x, kRun.y);
  EXPECT_EQ(f.l().fadeOutStart, began);
}

TEST(RunButton, AfterTheFadeTheGameStartsAndTheWindowCloses) {
  launcherFixture f;
  f.click(kRun.x, kRun.y);
  f.finishFadeOut();
  EXPECT_TRUE(f.l().gameLaunched);
  EXPECT_EQ(f.audio->stops, 1);
  EXPECT_EQ(f.host.destroyed, 0);
  f.deliverPosted();  // the close request launchGame posted: no second fade
  EXPECT_EQ(f.host.destroyed, 1);
}

// A missing client: the dialog names the file, the window fades back in with
// its music, and nothing closes it.
TEST(RunButton, AClientThatCannotStartIsNamedAndTheWindowComesBack) {
  launcherFixture f;
  f.l().startClient = startInstalledClient;  // the real start: the install folder has no client.exe
  f.click(kRun.x, kRun.y);
  f.finishFadeOut();
  ASSERT_TRUE(f.l().dialogs.errorDlg.has_value());
  const std::string& message = f.l().dialogs.errorDlg->message;
  EXPECT_EQ(message.rfind("The game could not be started: ", 0), 0u) << message;
  EXPECT_NE(message.find(path::join(f.l().installDir, kClientExe)), std::string::npos) << message;
  EXPECT_FALSE(f.l().dialogs.errorDlg->fatal);
  EXPECT_FALSE(f.l().gameLaunched);
  EXPECT_EQ(f.audio->stops, 0);
  EXPECT_EQ(f.audio->levels.back(), 500);  // back from the fade-out's silence
  EXPECT_FALSE(f.l().fadingOut);
  EXPECT_TRUE(f.host.timerRunning(kFadeInTimer));
  f.host.advance(std::chrono::milliseconds(kFadeMs));
  f.timer(kFadeInTimer);
  EXPECT_EQ(f.l().fadeAlpha, 255);
  f.deliverPosted();
  EXPECT_EQ(f.host.destroyed, 0);

  // The marker: with a client that starts, Run now closes the launcher.
  f.send(WM_KEYDOWN_MESSAGE, VK_RETURN_KEY);  // dismisses the dialog
  f.l().startClient = [](const std::string&) -> Status { return {}; };
  f.click(kRun.x, kRun.y);
  f.finishFadeOut();
  EXPECT_TRUE(f.l().gameLaunched);
  f.deliverPosted();
  EXPECT_EQ(f.host.destroyed, 1);
}

}  // namespace
}  // namespace qvn::test
