// The password and token logins. Every login that succeeds issues a fresh
// remember token; a token is accepted once, for the account it was issued to.
#include "commands.h"
#include "lobby.h"
#include "qvnwire/reader.h"

namespace qvn::devlogin {

namespace {

// The first code answers a body that could not be read, the second an unknown account or a wrong
// password or token.
constexpr uint8_t kReasonLoginFailed = 0;
constexpr uint8_t kReasonBadCredentials = 1;

struct credentials {
  std::string user;
  std::string secret;
};

// Reads two strings, the account name and then the password or token. If either is missing the
// result is empty; bytes after them are ignored.
std::optional<credentials> readCredentials(std::span<const uint8_t> body) {
  auto r = wire::NewReader(body);
  auto user = r.ReadCString();
  auto secret = r.ReadCString();
  if (!user || !secret) return std::nullopt;
  return credentials{std::move(*user), std::move(*secret)};
}

}  // namespace

reply lobby::passwordLogin(peerKey peer, std::span<const uint8_t> body) {
  const auto c = readCredentials(body);
  const std::string request = "login " + (c ? c->user : std::string("-"));
  // A configured refusal comes before any look at the credentials, so even a correct login gets
  // the configured code.
  if (refuseLogin_ || !c) {
    note(request + " refused");
    return loginRefusedReply(refuseLogin_ ? *refuseLogin_ : kReasonLoginFailed);
  }
  account* a = findAccount(c->user);
  if (a == nullptr || a->password != c->secret) {
    note(request + " refused");
    return loginRefusedReply(kReasonBadCredentials);
  }
  note(request + " accepted");
  return accept(peer, *a);
}

reply lobby::tokenLogin(peerKey peer, std::span<const uint8_t> body) {
  const auto c = readCredentials(body);
  const std::string request = "token-login " + (c ? c->user : std::string("-"));
  if (refuseLogin_ || !c) {
    note(request + " refused");
    return loginRefusedReply(refuseLogin_ ? *refuseLogin_ : kReasonLoginFailed);
  }
  account* a = findAccount(c->user);
  // The erase both checks and uses up the token: it returns 1 the first time and 0 for a repeat. A
  // configured refusal returns earlier and leaves the token usable.
  if (a == nullptr || tokens_[a->user].erase(c->secret) == 0) {
    note(request + " refused");
    return loginRefusedReply(kReasonBadCredentials);
  }
  note(request + " accepted");
  return accept(peer, *a);
}

// Both logins end here. The peer's earlier session, if there was one, is replaced, while the
// account's other unused tokens and its sessions from other peers stay as they are.
reply lobby::accept(peerKey peer, account& a) {
  sessions_[peer] = a.user;
  std::string token = newToken();
  tokens_[a.user].insert(token);
  return loginAcceptedReply(a.user, token);
}

}  // namespace qvn::devlogin
