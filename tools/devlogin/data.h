// The accounts, game servers and characters the dev login service starts
// with, read from a small JSON file:
//
//   {"servers": [{"id": 1, "name": "Aurora", "online": true, "players": 42,
//                 "host": "127.0.0.1", "port": 7001}],
//    "accounts": [{"user": "demo", "password": "demo",
//                  "characters": [{"slot": 0, "name": "Aldric", "class": 0,
//                                  "level": 12, "server": 1}]}]}
//
// "online", "players", "characters", "level" and "server" may be left out
// (true, 0, none, 1 and the first server).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qvn::devlogin {

struct gameServer {
  uint8_t id = 0;
  std::string name;
  bool online = true;
  uint16_t players = 0;
  std::string host;
  uint16_t port = 0;
};

struct character {
  uint8_t slot = 0;
  std::string name;
  uint8_t charClass = 0;
  uint8_t level = 1;
  // The id of the game server it plays on.
  uint8_t server = 0;
};

struct account {
  std::string user;
  std::string password;
  std::vector<character> characters;
};

struct lobbyData {
  std::vector<gameServer> servers;
  std::vector<account> accounts;
};

Result<lobbyData> parseLobbyData(std::string_view json);
// "read data FILE: ..." when the file cannot be read or is not valid.
Result<lobbyData> loadLobbyData(const std::string& path);

}  // namespace qvn::devlogin
