#include "window/startup.h"

#include "base/path.h"
#include "patch/updateurl.h"

namespace qvn {

namespace {

skinImage loadSkin(const std::string& folder, bool& ok) {
  if (auto fromFile = loadSkinBMP(path::join(folder, "skin.bmp"))) return std::move(*fromFile);
  if (auto builtIn = loadEmbeddedSkin()) return std::move(*builtIn);
  ok = false;
  return {};
}

// The three skin buttons' actions. Each runs on the window's thread when its
// button is released over itself. Closing the settings panel is where the
// player's settings are saved: a failed save is told. Run and Exit save
// again on the way out, where a dialog would no longer be seen.
std::vector<button> makeButtons(Launcher& l, const std::string& folder) {
  auto setup = [&l] {
    l.settings.visible = !l.settings.visible;
    if (!l.settings.visible) {
      if (auto saved = saveGeneralCfg(l.dataDir, l.config); !saved) {
        l.dialogs.showError(kSettingsNotSaved + saved.error().text(), false);
      }
    }
    l.updateLayeredWindow();
  };
  auto run = [&l] {
    if ((l.patcher && !l.patcher->isDone()) || l.fadingOut) return;
    (void)saveGeneralCfg(l.dataDir, l.config);
    l.startFadeOut([&l] {
      if (!l.launchGame()) l.fadeBackIn();
    });
  };
  auto exit = [&l] {
    if (l.fadingOut) return;
    (void)saveGeneralCfg(l.dataDir, l.config);
    l.startFadeOut([&l] { l.host.destroyWindow(); });
  };
  return loadButtons(folder, std::move(setup), std::move(run), std::move(exit));
}

}  // namespace

std::string skinFolder(const std::string& dataDir, int64_t skinNumber) {
  return path::join(path::join(dataDir, "launcher"), std::to_string(skinNumber));
}

std::expected<startedLauncher, startupError> startLauncher(windowHost& host, const std::string& installDir,
                                                           launcherConfig config, httpClientFactory makeClient,
                                                           std::unique_ptr<audioPlayer> audio) {
  const std::string dataDir = path::join(installDir, "data");
  const std::string folder = skinFolder(dataDir, config.LauncherSkin);
  bool skinLoaded = true;
  skinImage skin = loadSkin(folder, skinLoaded);
  if (!skinLoaded) return std::unexpected(startupError{kSkinFailedMessage, kSkinFailedCode});

  startedLauncher started{std::make_unique<Launcher>(host, std::move(skin), std::move(config), installDir), {}};
  Launcher& l = *started.launcher;
  l.audio = std::move(audio);
  setProcessLauncher(&l);

  if (l.config.LauncherUpdates == 1) {
    l.patcher = std::make_shared<patcherState>();
    l.updates.emplace(effectiveUpdateURL(l.config.UpdateURL));
    l.updates->setPublicKeys(builtInPublicKeys());
    l.updates->setDownloadLimit(downloadLimitBytes(l.config));
  }
  l.volume = volumeControl{.muted = l.config.LauncherMuted == 1};
  l.loginScreen = newLoginScreen(loadLauncherAuth(l.dataDir));
  // The patch view (no screen) while the patch run goes on.
  if (!l.patcher) l.showScreen(l.loginScreen);
  l.buttons = makeButtons(l, folder);

  if (l.patcher) {
    started.patchRun = l.updates->start(l.patcher, installDir, std::move(makeClient));
  } else {
    for (button& b : l.buttons) {
      if (b.name == "setup" || b.name == "run") b.disabled = false;
    }
  }
  if (!l.createWindow()) {
    // The process ends with the message; a patch run already under way is abandoned.
    setProcessLauncher(nullptr);
    if (started.patchRun.joinable()) started.patchRun.detach();
    return std::unexpected(startupError{kWindowFailedMessage, kWindowFailedCode});
  }
  return started;
}

void startMusic(Launcher& l, const dataFileResolver& resolveDataFile) {
  l.playMusic(resolveDataFile);
  if (l.volume && l.volume->muted && l.audio) l.audio->SetVolume(0);
}

}  // namespace qvn
