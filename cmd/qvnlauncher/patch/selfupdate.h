// The launcher's own update: a newer executable is fetched beside the running
// one during a patch run (fileFetcher::downloadLauncherUpdate) and swapped in
// at the next start.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "patch/installfolder.h"
#include "platform/files.h"

namespace qvn {

// Renames a file as platform::renameFile does; tests pass one that fails.
using renameFunc = std::function<Status(const std::string& from, const std::string& to)>;

// Moves the running executable aside to oldFile and updateFile into its place.
// When oldFile cannot be replaced (a folder, or a read-only file on Windows),
// the running executable moves to a name of its own beside it (oldFile.1,
// oldFile.2, ...). Returns where it went once the new executable is in
// place; on nothing the running executable is back under its name (renamed
// back when the second step fails, or copied back when that rename fails
// too), so that the install is never left without a launcher.
std::optional<std::string> applySelfUpdate(const std::string& currentExe, const std::string& updateFile,
                                           const std::string& oldFile,
                                           const renameFunc& rename = platform::renameFile);

// Starts the program at path as a new process with no arguments and returns at
// once; the error tells that it could not be started.
Status relaunchSelf(const std::string& path);

// What the start-up did with a waiting launcher.exe.update.
enum class waitingUpdate {
  none,        // none waited, or it was not the launcher the saved manifest lists and is gone
  started,     // swapped in and started: this process ends at once
  notApplied,  // it could not be swapped in or started; the current launcher carries on
};

// The start-up's part of the self-update, before anything else is touched:
// removes the old launchers earlier updates left, and swaps
// launcher.exe.update in unless it is proven not to be the launcher to run:
// a folder, an empty file, or a file other than the launcher entry of the
// saved manifest while that copy is newer than the running launcher (such an
// update is removed: it was cut short, damaged or never fetched by a patch
// run). A copy that is missing, lists no launcher or still lists the running
// one cannot judge the update: the patch run saves the copy before it
// fetches the update, and a save that failed leaves the copy before it.
// Then starts the install folder's launcher.exe through relaunch; when that
// fails, the old executable is put back. currentExe is the running
// executable's full path.
waitingUpdate applyWaitingUpdate(const installFolder& install, const std::string& currentExe,
                                 const std::function<Status(const std::string&)>& relaunch = relaunchSelf,
                                 const renameFunc& rename = platform::renameFile);

}  // namespace qvn
