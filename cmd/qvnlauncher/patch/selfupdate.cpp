#include "patch/selfupdate.h"

#include <algorithm>

#include "base/path.h"
#include "base/text.h"
#include "patch/filehash.h"
#include "patch/manifest.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qvn {

namespace {

constexpr char kOldName[] = "launcher.exe.old";
// Names of its own for an old launcher, when launcher.exe.old is stuck.
constexpr int kOtherOldNames = 20;

bool isOldLauncherName(const std::string& name) {
  const std::string lower = text::toLower(name);
  if (lower == kOldName) return true;
  if (!lower.starts_with(std::string(kOldName) + ".")) return false;
  const std::string n = lower.substr(sizeof kOldName);
  return !n.empty() && n.size() <= 3 && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Old launchers a process that was just exiting may still have held, or that
// could not be removed at an earlier start; those that still cannot be
// removed stay, and the next update moves the launcher past them.
void removeOldLaunchers(const std::string& installDir) {
  const auto names = platform::listDirectory(installDir);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!isOldLauncherName(name)) continue;
    const std::string path = path::join(installDir, name);
    if (!platform::removeFile(path)) (void)platform::removeEmptyDirectory(path);
  }
}

// Whether path is the file a manifest entry names: its size, then its hash
// (hashed once, into hash, and only when a size matches).
bool isEntry(const std::string& path, uint64_t size, const manifestEntry& e, std::string& hash) {
  if (e.size < 0 || static_cast<uint64_t>(e.size) != size) return false;
  if (hash.empty()) hash = hashFile(path);
  return hashMatches(hash, e.hash);
}

// See applyWaitingUpdate: only a copy newer than the running launcher judges
// the update.
bool isProvenWrong(const installFolder& install, const std::string& currentExe, const std::string& update,
                   const platform::FileStatus& status) {
  if (status.isDirectory || status.size == 0) return true;
  const auto running = platform::fileStatus(currentExe);
  std::string updateHash, runningHash;
  bool listsLauncher = false, listsRunning = false;
  for (const manifestEntry& e : loadCachedManifest(install)) {
    if (text::toLower(e.path) != "launcher.exe") continue;
    if (isEntry(update, status.size, e, updateHash)) return false;
    listsLauncher = true;
    if (running && isEntry(currentExe, running->size, e, runningHash)) listsRunning = true;
  }
  return listsLauncher && !listsRunning;
}

// Writes a copy of from under the name to, which must be free: the last way
// to keep a launcher in place when renames fail.
Status copyToFreeName(const std::string& from, const std::string& to) {
  auto source = platform::openFile(from, platform::OpenMode::read);
  if (!source) return fail(source.error());
  auto target = platform::openFile(to, platform::OpenMode::createNew, 0755);
  if (!target) return fail(target.error());
  constexpr size_t kChunk = 1 << 20;
  for (uint64_t at = 0;;) {
    auto copied = source->copyTo(*target, at, kChunk);
    if (!copied) return fail(copied.error());
    if (*copied == 0) break;
    at += *copied;
  }
  return target->flush();
}

}  // namespace

std::optional<std::string> applySelfUpdate(const std::string& currentExe, const std::string& updateFile,
                                           const std::string& oldFile, const renameFunc& rename) {
  std::optional<std::string> aside;
  if (rename(currentExe, oldFile)) aside = oldFile;
  for (int n = 1; !aside && n <= kOtherOldNames; ++n) {
    const std::string other = oldFile + "." + std::to_string(n);
    if (!platform::fileStatus(other) && rename(currentExe, other)) aside = other;
  }
  if (!aside) return std::nullopt;
  if (rename(updateFile, currentExe)) return aside;
  if (rename(*aside, currentExe)) return std::nullopt;
  // Renames fail here (a scanner holding the file, a lock): a copy is
  // written instead, so that the next start still finds a launcher. Should
  // that fail too, no other step could do better.
  (void)copyToFreeName(*aside, currentExe);
  return std::nullopt;
}

Status relaunchSelf(const std::string& path) { return platform::startProcess(path); }

waitingUpdate applyWaitingUpdate(const installFolder& install, const std::string& currentExe,
                                 const std::function<Status(const std::string&)>& relaunch, const renameFunc& rename) {
  removeOldLaunchers(install.root());
  const std::string update = install.launcherUpdate();
  const auto status = platform::fileStatus(update);
  if (!status) return waitingUpdate::none;
  if (isProvenWrong(install, currentExe, update, *status)) {
    if (!platform::removeFile(update)) (void)platform::removeEmptyDirectory(update);
    return waitingUpdate::none;
  }
  const auto aside = applySelfUpdate(currentExe, update, path::join(install.root(), kOldName), rename);
  if (!aside) return waitingUpdate::notApplied;
  if (relaunch(install.fileOf("launcher.exe"))) return waitingUpdate::started;
  // A launcher that does not start must not stay in the way of the one that
  // does: the old executable takes its name back. Should that rename fail,
  // the new one keeps the name: a launcher stays in place either way.
  (void)rename(*aside, currentExe);
  return waitingUpdate::notApplied;
}

}  // namespace qvn
