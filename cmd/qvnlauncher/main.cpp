// launcher.exe: the player's entry point.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "assets/pack/reader.h"
#include "base/path.h"
#include "config/config.h"
#include "game/urimode.h"
#include "guard/failureguard.h"
#include "modernqvn/protocol/decoder.h"
#include "patch/selfupdate.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/mci.h"
#include "platform/process.h"
#include "platform/win32/module.h"
#include "platform/win32/wide.h"
#include "ui/audio.h"
#include "ui/musicthread.h"
#include "ui/errordialog.h"
#include "window/installstate.h"
#include "window/startup.h"
#include "window/win32/windowhost_win32.h"

namespace {

constexpr char kUpdateNotAppliedMessage[] =
    "A launcher update could not be applied.\n\nThe launcher will continue with the current version.";

// Per-monitor DPI awareness where the system offers it (Windows 8.1 and later).
void setDpiAwareness() {
  HMODULE shcore = LoadLibraryW(L"shcore.dll");
  if (shcore == nullptr) return;
  using setAwarenessFn = HRESULT(WINAPI*)(int);
  if (auto set = qvn::win32::procAddress<setAwarenessFn>(shcore, "SetProcessDpiAwareness")) {
    set(2);
  }
}

// The arguments as the C runtime split them from the command line at start,
// so that shell32 (and the COM libraries it brings) is not loaded for them.
std::vector<std::string> arguments() {
  std::vector<std::string> args;
  for (int i = 0; __wargv != nullptr && i < __argc; ++i) args.push_back(qvn::win32::narrow(__wargv[i]));
  return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace qvn;
  // Before any library is loaded by name: a DLL planted in the install folder
  // must never stand in for a system one.
  platform::restrictLibrarySearch();
  armFailureGuard(showStandaloneError);
  protocol::InstallCommandTable();
  setDpiAwareness();

  const auto exe = platform::executablePath();
  const std::string installDir = exe ? path::directoryOf(*exe) : ".";
  const std::string dataDir = path::join(installDir, "data");

  // A launcher fetched by the last patch run takes over, as a new process.
  switch (applyWaitingUpdate(installDir, exe ? *exe : "")) {
    case waitingUpdate::started:
      return 0;
    case waitingUpdate::notApplied:
      showStandaloneError(kUpdateNotAppliedMessage, "E:4");
      break;
    case waitingUpdate::none:
      break;
  }

  // Read once, for a link and for the ordinary start; reading changes nothing.
  launcherConfig config = loadGeneralCfg(dataDir);
  loadServerCfg(dataDir, config);

  registerURIScheme();
  // A link from the web site starts the game without a window; a link that
  // cannot be used is ignored and the ordinary start follows.
  if (const auto [link, isLink] = isURIMode(arguments()); isLink) {
    const auto tell = [](const std::string& message) { showStandaloneError(message, ""); };
    if (handleURIMode(link, dataDir, config, launchClientExe, tell)) return 0;
  }

  if (checkInstallState(installDir) == installState::dirty) {
    showStandaloneError(kDirtyFolderMessage, "E:1");
    return 0;
  }

  HINSTANCE module = GetModuleHandleW(nullptr);

  // Lives until the process ends: the window's messages reach it to the last.
  static win32WindowHost host(module);
  auto started = startLauncher(host, installDir, std::move(config), [] { return platform::newHttpClient(); },
                               std::make_unique<musicThread>(
                                   std::make_unique<mciAudioPlayer>(platform::sendMciCommand, "bgm")));
  if (!started) {
    showStandaloneError(started.error().message, started.error().code);
    return 0;
  }
  // The patch run is abandoned, not waited for, when the window closes.
  if (started->patchRun.joinable()) started->patchRun.detach();
  Launcher& launcher = *started->launcher;
  launcher.startFirstLoginTask();
  // The music player loads its system libraries as it starts.
  launcher.afterFirstFrame([&launcher] {
    startMusic(launcher, [](const std::string& dir, const std::string& name) { return pack::resolveDataFile(dir, name); });
  });
  runMessageLoop();
  // Background tasks still running are abandoned; the launcher record is never freed under them.
  (void)started->launcher.release();
  return 0;
}
