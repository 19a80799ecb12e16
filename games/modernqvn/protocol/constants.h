// The game's command codes: the first byte of a raw message, the Command of a
// framed one.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qvn::protocol {

struct commandEntry {
  uint16_t Code;
  std::string_view Name;
};

// Every command code with its name, sorted by code; codes and names are unique.
std::span<const commandEntry> CommandTable();

// The codes the launcher sends and awaits.
inline constexpr uint8_t CC_CONNECT_MASTERSERVER = 0x01;
inline constexpr uint8_t CC_REQUEST_LOGIN = 0x03;
inline constexpr uint8_t CC_REQUEST_SERVERGROUP = 0x05;
inline constexpr uint8_t CC_REQUEST_GAMEDATA = 0x06;
inline constexpr uint8_t CC_REQUEST_GAMESERVERADDR = 0x07;
inline constexpr uint8_t CC_REQUEST_CREATECHARACTER = 0x09;
inline constexpr uint8_t CC_REQUEST_DELETECHARACTER = 0x0A;
// The login service takes this code as the token login request.
inline constexpr uint8_t GSC_REPLY_PCINFO = 0xCF;
inline constexpr uint8_t MSC_ACCEPTCLIENT = 0xE0;
inline constexpr uint8_t MSC_REPLYLOGIN = 0xE3;
inline constexpr uint8_t MSC_SERVERGROUPINFO = 0xE4;
inline constexpr uint8_t MSC_GAMEDATA = 0xE5;
inline constexpr uint8_t MSC_GAMESERVERADDR = 0xE6;
inline constexpr uint8_t MSC_REPLY_CREATECHARACTER = 0xE8;
inline constexpr uint8_t MSC_REPLY_DELETECHARACTER = 0xE9;

}  // namespace qvn::protocol
