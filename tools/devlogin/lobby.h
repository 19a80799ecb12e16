// The login service's answers: the requests of one peer in, the replies out.
// Holds the accounts, the tokens it issued and who is logged in from where;
// no input or output, and used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "data.h"
#include "replies.h"

namespace qvn::devlogin {

// Where a request came from: the peer's IPv4 address and port.
using peerKey = uint64_t;

// The character slots of an account, and the classes a character can have.
inline constexpr uint8_t kSlots = 6;
inline constexpr uint8_t kClasses = 4;

// Receives one line for each request answered: the request, the account it
// concerns ("-" when none) and the outcome, e.g. "login demo refused",
// "create demo slot 2 Rowan accepted", "address demo slot 0 127.0.0.1 7001
// TOKEN" with the entry token handed out.
using requestLog = std::function<void(const std::string& line)>;

class lobby {
 public:
  lobby(lobbyData data, std::optional<uint8_t> refuseLogin, requestLog log = {});

  // The replies to one request, none for a command the service does not know.
  std::vector<reply> handle(peerKey peer, uint8_t command, std::span<const uint8_t> body);

 private:
  reply passwordLogin(peerKey peer, std::span<const uint8_t> body);
  reply tokenLogin(peerKey peer, std::span<const uint8_t> body);
  reply accept(peerKey peer, account& a);
  std::vector<reply> listCharacters(peerKey peer);
  reply createCharacter(peerKey peer, std::span<const uint8_t> body);
  reply deleteCharacter(peerKey peer, std::span<const uint8_t> body);
  reply gameServerAddr(peerKey peer, std::span<const uint8_t> body);

  account* findAccount(const std::string& user);
  // The account logged in from the peer, or null.
  account* sessionAccount(peerKey peer);
  const gameServer* findServer(uint8_t id) const;
  std::string newToken();
  void note(const std::string& line) const;
  // The account name logged in from the peer, or "-".
  std::string sessionName(peerKey peer);

  lobbyData data_;
  std::optional<uint8_t> refuseLogin_;
  // Remember tokens issued and not yet used, per account name.
  std::map<std::string, std::set<std::string>> tokens_;
  // The account name logged in from each peer.
  std::map<peerKey, std::string> sessions_;
  std::mt19937_64 random_;
  requestLog log_;
};

}  // namespace qvn::devlogin
