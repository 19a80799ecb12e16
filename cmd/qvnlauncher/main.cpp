// launcher.exe: the player's entry point.
#include <windows.h>

#include "base/path.h"
#include "config/config.h"
#include "ui/errordialog.h"
#include "guard/failureguard.h"
#include "window/installstate.h"
#include "modernqvn/protocol/decoder.h"
#include "platform/files.h"
#include "platform/win32/module.h"
#include "patch/selfupdate.h"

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

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace qvn;
  armFailureGuard(showStandaloneError);
  protocol::InstallCommandTable();
  setDpiAwareness();

  const auto exe = platform::executablePath();
  const std::string installDir = exe ? path::directoryOf(*exe) : ".";
  const std::string dataDir = path::join(installDir, "data");
  const std::string oldExe = path::join(installDir, "launcher.exe.old");
  (void)platform::removeFile(oldExe);

  // A launcher fetched by the last patch run takes over, as a new process.
  const std::string update = path::join(installDir, "launcher.exe.update");
  if (platform::fileStatus(update)) {
    if (applySelfUpdate(exe ? *exe : "", update, oldExe)) {
      relaunchSelf(path::join(installDir, "launcher.exe"));
      return 0;
    }
    showStandaloneError(kUpdateNotAppliedMessage, "E:4");
  }

  if (checkInstallState(installDir) == installState::dirty) {
    showStandaloneError(kDirtyFolderMessage, "E:1");
    return 0;
  }

  [[maybe_unused]] launcherConfig config = loadGeneralCfg(dataDir);
  loadServerCfg(dataDir, config);
  // The window, the patch run and the login screens start here as they are built.
  return 0;
}
