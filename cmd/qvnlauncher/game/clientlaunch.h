// Starting the game client, client.exe in the install folder. The launcher
// never waits for it, and a client that does not start is not reported.
#pragma once

#include <string>

namespace qvn {

inline constexpr char kClientExe[] = "client.exe";

// Starts installDir's own client.exe with installDir as its working folder,
// so that neither the program nor its data are looked up wherever the
// launcher happens to have been started from.
void startInstalledClient(const std::string& installDir);

// The start in link mode: the client of the folder the running executable is
// in. Starts nothing when the executable's path cannot be found.
void launchClientExe();

}  // namespace qvn
