// The qvn:// link scheme: the launcher registers itself as its handler for the
// current user at every start, and a start with such a link as its first
// argument writes the entry token from the link and starts the game client
// without a window (link mode).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "config/config.h"
#include "game/clientlaunch.h"
#include "game/entrytoken.h"
#include "platform/registry.h"

namespace qvn {

inline constexpr char kSchemeKey[] = "Software\\Classes\\qvn";
inline constexpr char kSchemeCommandKey[] = "Software\\Classes\\qvn\\shell\\open\\command";
inline constexpr char kSchemeDescription[] = "URL:QVN Protocol";

// The command the shell runs for a link: "\"EXE\" \"%1\"".
std::string schemeCommand(const std::string& exePath);

// Makes exePath the handler of qvn:// links in registry. Nothing is written
// when the registered command already names exePath (letter case aside); any
// other command, a missing one or one that is not a string is replaced, and
// the scheme key's two values with it. Failures are silent.
void registerURIScheme(platform::userRegistry& registry, const std::string& exePath);
// The same for the running executable in the current user's registry; nothing
// where the platform has no registry or the executable's path is unknown.
void registerURIScheme();

// (link, true) when the first argument after the program's name begins with
// "qvn://" in any letter case; args[0] is the program.
std::pair<std::string, bool> isURIMode(std::span<const std::string> args);

// The entry token a link asks for, or nothing when the link cannot be used:
// not a URL of host "play", user, host or port missing or empty, a port that
// is not a number from 1 to 65535, or a user, host or token holding a line
// feed, carriage return or zero byte (each would forge a line of the token).
std::optional<entryToken> parseLink(std::string_view link);

// Writes the entry token the link asks for and starts the client with launch:
// true when it did or tried, and the process ends. A client that cannot be
// started is told through report with the reason (there is no launcher
// window in link mode). config is not consulted. A link that cannot be used,
// or a token that cannot be written, starts nothing, leaves the entry token
// file as it was and gives false: the ordinary start follows.
[[nodiscard]] bool handleURIMode(const std::string& link, const std::string& dataDir, const launcherConfig& config,
                                 const std::function<Status()>& launch = launchClientExe,
                                 const std::function<void(const std::string&)>& report = {});

}  // namespace qvn
