#include "game/clientlaunch.h"

#include "base/path.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qvn {

void startInstalledClient(const std::string& installDir) {
  // The player sees whether the game started; there is nobody else to tell.
  static_cast<void>(platform::startProcessIn(path::join(installDir, kClientExe), installDir));
}

void launchClientExe() {
  const Result<std::string> exe = platform::executablePath();
  if (!exe) return;
  startInstalledClient(path::directoryOf(*exe));
}

}  // namespace qvn
