#include "game/clientlaunch.h"

#include "base/path.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qvn {

Status startInstalledClient(const std::string& installDir) {
  const std::string client = path::join(installDir, kClientExe);
  if (auto started = platform::startProcessIn(client, installDir); !started) {
    return fail(wrap(client, std::move(started.error())));
  }
  return {};
}

void launchClientExe() {
  const Result<std::string> exe = platform::executablePath();
  if (!exe) return;
  (void)startInstalledClient(path::directoryOf(*exe));  // link mode has no window to say so in
}

}  // namespace qvn
