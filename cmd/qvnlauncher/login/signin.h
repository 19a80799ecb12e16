// Signing in to the login service: connect, handshake and log in by password
// or by a saved token, with the texts the player is shown when a step fails.
// The login screen and qvnctl login run these same steps.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "login/udpclient.h"

namespace qvn {

enum class signInMethod { password, token };

// Which step failed; the token login treats the first two as the service being offline.
enum class signInFailure { cannotConnect, notResponding, refused };

struct signInError {
  signInFailure kind;
  std::string message;  // as the player reads it
};

// Connects client to host:port and logs in as account with the password or
// token in secret; returns the remember token (possibly empty). A client that
// connected but failed later is closed again. answered, when given, is called
// once the service has answered the handshake, before the login is sent.
[[nodiscard]] std::expected<std::string, signInError> signIn(udpClient& client, const std::string& host, int port,
                                                             const std::string& account, const std::string& secret,
                                                             signInMethod method,
                                                             const std::function<void()>& answered = {});

}  // namespace qvn
