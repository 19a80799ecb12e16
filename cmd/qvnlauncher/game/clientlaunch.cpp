/*
 * Starts the client from an install folder, given or derived from the running executable, and
 * returns failures as wrapped errors.
 */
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

Status launchClientExe() {
  const Result<std::string> exe = platform::executablePath();
  // Stops here rather than falling back to the current folder, which could hold a different
  // client.exe.
  if (!exe) return fail(wrap("the launcher's own path", std::move(exe.error())));
  return startInstalledClient(path::directoryOf(*exe));
}

std::string gameStartFailure(const Error& cause) { return "The game could not be started: " + cause.text(); }

}  // namespace qvn
