#include "patch/selfupdate.h"

#include "base/path.h"
#include "patch/download.h"
#include "patch/patcher.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qvn {

Status patcherState::downloadLauncherUpdate(platform::httpClient& client, const std::string& installDir,
                                            const std::string& hash, const std::string& path, int64_t size) {
  const std::string destination = path::join(installDir, "launcher.exe.update");
  tempDownload temp(destination + ".tmp");
  if (auto created = temp.create(); !created) return fail(wrap("create temp file", std::move(created.error())));

  auto got = fetchInto(client, downloadURL(updateURL_, path), temp, 0, size, {}, nullptr);
  if (got.writeError) return fail(wrap("write", std::move(*got.writeError)));
  if (!got.response) return fail(wrap("download", std::move(got.response.error())));
  if (got.response->status != 200) return fail("server returned " + std::to_string(got.response->status));
  // Only code that hashed to the manifest's launcher entry takes the name the
  // next start swaps in.
  if (auto verified = temp.verify(hash); !verified) return verified;
  return temp.putInPlace(destination);
}

bool applySelfUpdate(const std::string& currentExe, const std::string& updateFile, const std::string& oldFile) {
  if (!platform::renameFile(currentExe, oldFile)) return false;
  if (platform::renameFile(updateFile, currentExe)) return true;
  (void)platform::renameFile(oldFile, currentExe);
  return false;
}

void relaunchSelf(const std::string& path) { (void)platform::startProcess(path); }

}  // namespace qvn
