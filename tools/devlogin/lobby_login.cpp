// The password and token logins. Every login that succeeds issues a fresh
// remember token; a token is accepted once, for the account it was issued to.
#include "commands.h"
#include "lobby.h"
#include "qvnwire/reader.h"

namespace qvn::devlogin {

namespace {

constexpr uint8_t kReasonLoginFailed = 0;
constexpr uint8_t kReasonBadCredentials = 1;

struct credentials {
  std::string user;
  std::string secret;
};

std::optional<credentials> readCredentials(std::span<const uint8_t> body) {
  auto r = wire::NewReader(body);
  auto user = r.ReadCString();
  auto secret = r.ReadCString();
  if (!user || !secret) return std::nullopt;
  return credentials{std::move(*user), std::move(*secret)};
}

}  // namespace

reply lobby::passwordLogin(peerKey peer, std::span<const uint8_t> body) {
  if (refuseLogin_) return loginRefusedReply(*refuseLogin_);
  const auto c = readCredentials(body);
  if (!c) return loginRefusedReply(kReasonLoginFailed);
  account* a = findAccount(c->user);
  if (a == nullptr || a->password != c->secret) return loginRefusedReply(kReasonBadCredentials);
  return accept(peer, *a);
}

reply lobby::tokenLogin(peerKey peer, std::span<const uint8_t> body) {
  if (refuseLogin_) return loginRefusedReply(*refuseLogin_);
  const auto c = readCredentials(body);
  if (!c) return loginRefusedReply(kReasonLoginFailed);
  account* a = findAccount(c->user);
  if (a == nullptr || tokens_[a->user].erase(c->secret) == 0) return loginRefusedReply(kReasonBadCredentials);
  return accept(peer, *a);
}

reply lobby::accept(peerKey peer, account& a) {
  sessions_[peer] = a.user;
  std::string token = newToken();
  tokens_[a.user].insert(token);
  return loginAcceptedReply(a.user, token);
}

}  // namespace qvn::devlogin
