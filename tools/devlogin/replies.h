// The data of each reply the dev login service sends, and the two ways a
// reply travels in a payload.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "data.h"

namespace qvn::devlogin {

struct reply {
  uint8_t command = 0;
  std::vector<uint8_t> data;
};

reply acceptClientReply();
// Byte 1 is 1, then the account name, a zero byte, 18 zero bytes and the
// remember token.
reply loginAcceptedReply(std::string_view user, std::string_view token);
reply loginRefusedReply(uint8_t reason);
reply serverListReply(std::span<const gameServer> servers);
// One reply per character, each with the account's character count first.
std::vector<reply> characterReplies(std::span<const character> characters);
reply createResultReply(bool created, uint8_t reason);
reply deleteResultReply(bool deleted);
// The extra byte carries the server's id.
reply gameServerAddrReply(const gameServer& server, std::string_view token);
// Without a character to enter with: no host at all.
reply gameServerAddrRefusedReply();

// Size, command and data.
std::vector<uint8_t> framedPayload(const reply& r);
// The command byte, then the data. A raw payload whose bytes would read back
// as a framed message of a known command is sent framed instead, so that the
// client always reads the reply that was meant.
std::vector<uint8_t> rawPayload(const reply& r);

}  // namespace qvn::devlogin
