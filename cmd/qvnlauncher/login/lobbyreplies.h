// The records of the lobby and the replies they are read from. Pure functions
// of the reply's bytes: nothing here reads outside them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace qvn {

struct serverInfo {
  int ID = 0;
  std::string Name;
  std::string Host;  // the list carries no address
  int Port = 0;
  int PlayerCount = 0;
  std::string Status;  // "online" or "offline"
};

struct charInfo {
  uint8_t Slot = 0;
  std::string Name;
  uint8_t Class = 0;
  uint16_t Level = 0;
  uint16_t MapID = 0;
  std::string CreatedAt;
};

// Where the chosen character plays, and the token the game client takes there.
struct gameserverAddr {
  std::string Host;
  uint16_t Port = 0;
  uint8_t Extra = 0;
  std::string Token;
};

// The servers of a server list reply; an entry cut short ends the list
// without error. Empty data fails with "empty server list".
Result<std::vector<serverInfo>> parseServerList(std::span<const uint8_t> data);

// One character reply; none when it is too short to hold one or says the
// account has no character.
std::optional<charInfo> parseGameDataChar(std::span<const uint8_t> data);

// Fails with "parse host: invalid string" or "response too short"; the token
// may be missing.
Result<gameserverAddr> parseGameserverAddr(std::span<const uint8_t> data);

// The creation reply: success, or the text the player is shown for its reason.
Status createCharacterResult(std::span<const uint8_t> data);

// The deletion reply: success, or "Character deletion failed".
Status deleteCharacterResult(std::span<const uint8_t> data);

}  // namespace qvn
