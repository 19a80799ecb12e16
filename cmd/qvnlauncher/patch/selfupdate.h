// The launcher's own update: a newer executable is fetched beside the running
// one during a patch run (patcherState::downloadLauncherUpdate) and swapped in
// at the next start.
#pragma once

#include <string>

namespace qvn {

// Moves the running executable aside to oldFile and updateFile into its place.
// True when the new executable is in place; on false the files are as they
// were (the running executable is renamed back when the second step fails).
bool applySelfUpdate(const std::string& currentExe, const std::string& updateFile, const std::string& oldFile);

// Starts the program at path as a new process with no arguments and returns at
// once; a failure to start is not reported.
void relaunchSelf(const std::string& path);

}  // namespace qvn
