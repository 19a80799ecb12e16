/*
 * Runs the steps of a login in their fixed order on a client the caller owns, and turns the first
 * failure into a kind and a text for the player. Success leaves the client connected, ready for
 * further requests.
 */
#include "login/signin.h"

namespace qvn {

std::expected<std::string, signInError> signIn(udpClient& client, const std::string& host, int port,
                                                const std::string& account, const std::string& secret,
                                                signInMethod method, const std::function<void()>& answered) {
  // No Close is needed on this path: a Connect that fails leaves the client without a connection.
  if (auto connected = client.Connect(host, port); !connected) {
    return std::unexpected(signInError{signInFailure::cannotConnect, "Cannot connect: " + connected.error().text()});
  }
  if (!client.SendConnect()) {
    client.Close();
    return std::unexpected(signInError{signInFailure::notResponding, "Server not responding (" + host + ")"});
  }
  if (answered) answered();
  auto token = method == signInMethod::token ? client.TokenLogin(account, secret) : client.Login(account, secret);
  if (!token) {
    client.Close();
    return std::unexpected(signInError{signInFailure::refused, token.error().text()});
  }
  return std::move(*token);
}

}  // namespace qvn
