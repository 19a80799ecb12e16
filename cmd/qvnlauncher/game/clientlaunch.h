// Starting the game client, client.exe in the install folder. The launcher
// never waits for it.
#pragma once

#include <string>

#include "base/error.h"

namespace qvn {

inline constexpr char kClientExe[] = "client.exe";

// Starts installDir's own client.exe with installDir as its working folder,
// so that neither the program nor its data are looked up wherever the
// launcher happens to have been started from. A client that is missing or
// cannot run is an error that names its path.
[[nodiscard]] Status startInstalledClient(const std::string& installDir);

// The start in link mode: the client of the folder the running executable is
// in. Starts nothing when the executable's path cannot be found.
[[nodiscard]] Status launchClientExe();

// What the player is told when the client could not be started.
std::string gameStartFailure(const Error& cause);

}  // namespace qvn
