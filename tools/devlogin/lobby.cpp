/*
 * Routes each request by its command byte to the method that answers it, and holds the lookups
 * those methods share. A login stores the account name under the peer's key; later requests find
 * their account through that key, so a peer without a session gets a refusal or an empty list.
 * Outcomes go to the request log through note().
 */
#include "lobby.h"

#include <cstdio>

#include "commands.h"
#include "qvnwire/reader.h"

namespace qvn::devlogin {

lobby::lobby(lobbyData data, std::optional<uint8_t> refuseLogin, requestLog log)
    : data_(std::move(data)), refuseLogin_(refuseLogin), random_(std::random_device{}()), log_(std::move(log)) {}

std::vector<reply> lobby::handle(peerKey peer, uint8_t command, std::span<const uint8_t> body) {
  switch (command) {
    case CC_CONNECT_MASTERSERVER:
      // A new handshake starts a new session: the peer logs in again.
      sessions_.erase(peer);
      note("connect");
      return {acceptClientReply()};
    case CC_REQUEST_LOGIN:
      return {passwordLogin(peer, body)};
    case GSC_REPLY_PCINFO:
      return {tokenLogin(peer, body)};
    case CC_REQUEST_SERVERGROUP:
      note("servers " + sessionName(peer));
      return {serverListReply(data_.servers)};
    case CC_REQUEST_GAMEDATA:
      return listCharacters(peer);
    case CC_REQUEST_CREATECHARACTER:
      return {createCharacter(peer, body)};
    case CC_REQUEST_DELETECHARACTER:
      return {deleteCharacter(peer, body)};
    case CC_REQUEST_GAMESERVERADDR:
      return {gameServerAddr(peer, body)};
    default:
      // No reply and no log line for an unknown command.
      return {};
  }
}

reply lobby::gameServerAddr(peerKey peer, std::span<const uint8_t> body) {
  account* a = sessionAccount(peer);
  auto slot = wire::NewReader(body).ReadUint8();
  const std::string request = "address " + sessionName(peer) + " slot " + (slot ? std::to_string(*slot) : "-");
  if (a != nullptr && slot) {
    for (const character& c : a->characters) {
      // Slots are matched by value, not by position, because characters stay in the order they
      // were added.
      if (c.slot != *slot) continue;
      const gameServer* server = findServer(c.server);
      // Leaves the loop for the refusal below: the character exists, but its server is not in the
      // data.
      if (server == nullptr) break;
      // This token goes only into the log line and the reply. It is not added to tokens_, so it
      // cannot be used for a token login.
      const std::string token = newToken();
      note(request + " " + server->host + " " + std::to_string(server->port) + " " + token);
      return gameServerAddrReply(*server, token);
    }
  }
  note(request + " refused");
  return gameServerAddrRefusedReply();
}

account* lobby::findAccount(const std::string& user) {
  for (account& a : data_.accounts) {
    // The pointer leads into data_.accounts and stays valid because the lobby never adds or
    // removes accounts after construction.
    if (a.user == user) return &a;
  }
  return nullptr;
}

account* lobby::sessionAccount(peerKey peer) {
  const auto it = sessions_.find(peer);
  return it == sessions_.end() ? nullptr : findAccount(it->second);
}

const gameServer* lobby::findServer(uint8_t id) const {
  for (const gameServer& s : data_.servers) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

std::string lobby::sessionName(peerKey peer) {
  const account* a = sessionAccount(peer);
  return a == nullptr ? "-" : a->user;
}

void lobby::note(const std::string& line) const {
  if (log_) log_(line);
}

std::string lobby::newToken() {
  std::string token;
  // Two 64-bit draws of 16 hex digits each, zero-padded, give a token of 32 characters. The 17th
  // byte of part holds the terminator.
  for (int i = 0; i < 2; ++i) {
    char part[17];
    std::snprintf(part, sizeof part, "%016llx", static_cast<unsigned long long>(random_()));
    token += part;
  }
  return token;
}

}  // namespace qvn::devlogin
