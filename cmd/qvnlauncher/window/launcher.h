// The one record of a launcher run and its window's message logic. Every
// method runs on the window's thread unless it says otherwise; the platform's
// window procedure only forwards to handleMessage.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "game/clientlaunch.h"
#include "login/udpclient.h"
#include "patch/patcher.h"
#include "screens/chars.h"
#include "screens/create.h"
#include "screens/login.h"
#include "screens/screen.h"
#include "screens/servers.h"
#include "screens/settings.h"
#include "ui/audio.h"
#include "ui/buttons.h"
#include "ui/compositebuffer.h"
#include "ui/errordialog.h"
#include "ui/frame.h"
#include "ui/messages.h"
#include "ui/skin.h"
#include "ui/volumecontrol.h"
#include "window/handoff.h"
#include "window/windowhost.h"

namespace qvn {

// The window's timers.
inline constexpr uint64_t kFadeInTimer = 1, kPatchPollTimer = 2, kFadeOutTimer = 3, kAutoLoginTimer = 4;
inline constexpr uint32_t kFadePeriodMs = 8, kPatchPollPeriodMs = 16;
// The poll's period once nothing changes by itself but a caret: the time to
// its next blink, at most this long.
inline constexpr uint32_t kIdlePollPeriodMs = 530;
inline constexpr int64_t kFadeMs = 500;

// A data file's bytes out of the data packs (empty when there is none), as
// the pack reader's resolveDataFile gives them.
using dataFileResolver = std::function<std::string(const std::string& dataDir, const std::string& name)>;

inline constexpr char kWindowClassName[] = "QVNLauncher";
inline constexpr char kWindowTitle[] = "Quorvane";

// The screen records are the window's: it shows one at a time (none in the
// patch view), routes the input to it and carries out the screen changes.
class Launcher final : public screenContext, private errorDialogWindow, private frameLayers {
 public:
  // The window is not created yet; createWindow makes it.
  Launcher(windowHost& host, skinImage skin, launcherConfig config, std::string installDir);
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;
  // Closes the login session, waits for the background tasks still running,
  // then ends the music player (what it was asked is carried out first).
  ~Launcher() override;

  // Creates, shows and starts the window: centred, the skin's size at the
  // display's scale, fading in.
  [[nodiscard]] Status createWindow();
  // The window procedure: the message's result.
  int64_t handleMessage(uint32_t message, uint64_t wParam, int64_t lParam);

  void positionVolumeControl();
  // Fades the window out over 500 ms, then runs action; ignored while a fade-out runs.
  void startFadeOut(std::function<void()> action);

  // Composes a whole frame from the current state and shows it.
  void updateLayeredWindow() override;
  // Starts the install folder's game client and closes the window. A client
  // that cannot start is shown in the error dialog, naming the file, and the
  // window stays; the answer is whether the client started.
  [[nodiscard]] bool launchGame() override;
  // After a fade-out whose action did not close the window: the window fades
  // in again and the music comes back to its volume.
  void fadeBackIn();
  // Plays the configured music (data/LauncherMusic on disk, else out of a data
  // pack through resolveDataFile), else the built-in piece, in a loop; music
  // that is not a file on disk is written to musicTempFile first. A name that
  // is no data file's (a device, a folder, a way out of data/) gives the
  // built-in piece. Finding, reading and writing the music happen where the
  // player carries out its commands (its own thread), after the temporary
  // files of launchers that no longer run are removed. Silent on every failure.
  void playMusic(const dataFileResolver& resolveDataFile = {});
  // Runs work on the window's thread at its next repaint message. From any thread.
  void runOnWindowThread(std::function<void()> work) override;
  // Runs work on the window's thread once the window has shown its first
  // frame (at once, when it has): under Wine, a task that loads system
  // libraries meanwhile (the music player's) holds up that frame.
  void afterFirstFrame(std::function<void()> work);

  // The screen shown from now on; null for the patch view, which takes no
  // screen input. The record stays the launcher's (one of the four below).
  void showScreen(std::shared_ptr<screen> next);
  const screen* currentScreen() const { return screen_.get(); }

  void startAutoLogin();
  // The first login-service task of a run: the saved-token login when a token
  // is saved, else the reachability check.
  void startFirstLoginTask();

  // How many background tasks were started so far.
  size_t tasksStarted();

  windowHost& host;
  // Every position the launcher handles is in layout units (96 DPI); the
  // frame buffer turns them into pixels, and the mouse's pixels come back
  // through this scale where the messages arrive.
  displayScale scale;
  std::shared_ptr<const skinImage> skin;
  std::optional<compositeBuffer> compBuf;
  std::vector<button> buttons;
  // How the game client is started (startInstalledClient); tests replace it.
  std::function<Status(const std::string& installDir)> startClient = startInstalledClient;
  std::unique_ptr<audioPlayer> audio;
  std::shared_ptr<patcherState> patcher;
  // The run that writes it, as the configuration set it up.
  std::optional<patchRun> updates;
  launcherConfig config;
  settingsPanel settings;
  std::optional<volumeControl> volume;
  std::unique_ptr<udpClient> udp;
  // The waits of the login session and of the reachability checks' own clients.
  udpClientWaits loginWaits;
  std::shared_ptr<loginScreenState> loginScreen;
  std::shared_ptr<serverScreenState> serverScreen;
  std::shared_ptr<charScreenState> charScreen;
  std::shared_ptr<createScreenState> createScreen;

  uint8_t fadeAlpha = 0;
  clockTime fadeStart{};
  bool fadeDone = false;
  bool tracking = false;
  bool dragging = false;
  bool fadingOut = false;
  clockTime fadeOutStart{};
  // Set by launchGame, possibly on a background task, read on the close request it posts.
  std::atomic<bool> gameLaunched = false;

  const std::string installDir;
  const std::string dataDir;
  // Written where the player carries out its commands; read after its Stop,
  // which returns once everything asked of it before is done.
  std::string musicTempFile;
  errorDialogs dialogs{*this};
  int64_t autoLoginCountdown = 0;
  bool autoLoginActive = false;

 private:
  // What the screens may ask of the window (screens/screen.h). The launcher
  // waits for the tasks it started before it goes away.
  void startTask(std::function<void()> work) override;
  udpClient& loginClient() override { return *udp; }
  loginService loginServiceAddress() const override;
  const std::string& dataFolder() const override { return dataDir; }
  bool patchRunDone() const override { return !patcher || patcher->isDone(); }
  [[nodiscard]] std::function<void()> transitionAfterLogin() override;
  void showLoginScreen() override { showScreen(loginScreen); }
  // An account must never look empty because its list did not come.
  void enterCharSelect(Result<std::vector<charInfo>> chars, int64_t serverID) override;
  void showCharSelect() override { showScreen(charScreen); }
  void reopenCharSelect(std::vector<charInfo> chars, int64_t serverID, int64_t selected) override;
  void openCreateScreen(int slot) override;
  bool isShown(const screen& s) const override { return screen_.get() == &s; }
  int64_t autoLoginSecondsLeft() const override { return autoLoginActive ? autoLoginCountdown : 0; }
  void cancelAutoLogin() override;
  void showError(const std::string& message) override { dialogs.showError(message, false); }
  void requestClose() override { host.postMessage(WM_CLOSE_MESSAGE, 0, 0); }

  void handleAutoLoginTick();
  void computeBodyBounds();
  // Releases what the window owns; on its destruction.
  void cleanup();
  bool isCompositedPixelOpaque(int64_t x, int64_t y) const;
  bool isOpaquePixel(int64_t x, int64_t y) const;
  // The current screen's share of the window's input; nothing in the patch view.
  bool handleScreenKeyDown(uint64_t vk);
  void handleScreenChar(uint64_t ch);
  bool handleScreenClick(int64_t x, int64_t y);
  void handleScreenMouseMove(int64_t x, int64_t y);
  void handleScreenWheel(int64_t notches);
  void postMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;
  void renderScreen(compositeBuffer& buf) override;
  void renderSettings(compositeBuffer& buf) override;
  void renderErrorDialog(compositeBuffer& buf) override;

  int64_t dispatch(uint32_t message, uint64_t wParam, int64_t lParam);
  void onTimer(uint64_t id);
  void fadeInStep();
  void fadeOutStep();
  void patchPoll();
  void onMouseMove(int64_t x, int64_t y);
  void onLeftButtonDown(int64_t x, int64_t y);
  void onLeftButtonUp(int64_t x, int64_t y);
  void onMouseLeave();
  // The window moved to a monitor of another scale: Windows' suggested
  // rectangle, and the frame at the new scale.
  void onDpiChanged(uint32_t dpi, const suggestedRect* suggested);
  void onClose();
  bool errorDialogShown() const;
  // Whether the current screen shows something that changes with time alone
  // (a focused field's caret) and is due to be drawn anew.
  bool screenAnimationDue() const;
  // The field whose caret blinks on the current screen, or null.
  const textInput* animatedField() const;
  // The frame when only the caret's blink is due: composed and handed over in
  // the caret's field alone (its rows across the frame, for text that runs
  // past the field), the rest of the last frame kept as it is.
  void updateAnimatedArea();
  // Composes the frame (in area alone, when given) and shows it.
  void composeAndShow(const rect* area);
  // With no patch run under way, the poll waits for the caret's next blink:
  // under Wine every timer message costs a trip to the server, 60 times a
  // second. A message (which may change what is drawn) brings the quick poll
  // back.
  void setPollPeriod(uint32_t periodMs);
  void slowPollWhileIdle();

  std::shared_ptr<screen> screen_;  // null: the patch view
  int32_t dragStartX = 0, dragStartY = 0;
  std::function<void()> fadeOutAction;
  int64_t bodyLeft = 0, bodyTop = 0, bodyRight = 0, bodyBottom = 0;
  mainThreadQueue handoff_;
  // The patch poll composes a frame only when one could differ from the last:
  // every change the window shows comes with a message (input, timers, the
  // repaint message that hands over a task's result) except the patch run's
  // progress, which the poll reads. Anything drawn that changes with time
  // alone must be added to this rule.
  bool frameStale_ = true;
  uint32_t pollPeriod_ = 0;  // 0: the poll is stopped
  patcherProgress shownPatch_;
  bool firstFrameShown_ = false;
  std::vector<std::function<void()>> afterFirstFrame_;
  std::mutex tasksMu_;
  std::vector<std::thread> tasks_;
};

// The launcher the window procedure forwards to; null until the record exists.
Launcher* processLauncher();
void setProcessLauncher(Launcher* launcher);

}  // namespace qvn
