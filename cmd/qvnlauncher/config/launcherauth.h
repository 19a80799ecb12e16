// The saved login state in the data directory: the login preferences
// (launcher_auth.json) and the remember token (remember_token.dat), which only
// the same user on the same machine can read back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn {

struct launcherAuth {
  std::string LastUsername;
  int64_t AutoLoginCharSlot = 0;
  bool AutoLoginEnabled = false;
  int64_t AutoLoginDelay = 3;
  bool RememberMe = false;

  bool operator==(const launcherAuth&) const = default;
};

// The defaults overlaid with what launcher_auth.json holds. Never fails: an
// unreadable or malformed file gives the defaults, a value of the wrong type
// keeps its default.
[[nodiscard]] launcherAuth loadLauncherAuth(const std::string& dataDir);

// Writes the whole record. Callers load, change their own fields and save, so
// that fields written by other screens survive.
[[nodiscard]] Status saveLauncherAuth(const std::string& dataDir, const launcherAuth& auth);

struct rememberToken {
  std::string Username;
  std::string Token;
};

// Protects "username, a zero byte, token" for the current user and writes it.
[[nodiscard]] Status saveRememberToken(const std::string& dataDir, std::string_view username, std::string_view token);

// The saved user name and token, split at the first zero byte of the plaintext
// (the token may hold zero bytes itself, the user name cannot).
[[nodiscard]] Result<rememberToken> loadRememberToken(const std::string& dataDir);

// Deletes the token file; a missing file is no error.
[[nodiscard]] Status clearRememberToken(const std::string& dataDir);

// Whether the token file exists, without reading or checking its content.
[[nodiscard]] bool hasRememberToken(const std::string& dataDir);

}  // namespace qvn
