// Names for the command codes of the exchanges between the launcher and the
// login service, shared by the launcher's client and the dev login service.
#pragma once

#include <cstdint>

namespace qvn::command {

inline constexpr uint8_t CC_CONNECT_MASTERSERVER = 0x01;
inline constexpr uint8_t CC_REQUEST_LOGIN = 0x03;
inline constexpr uint8_t CC_REQUEST_SERVERGROUP = 0x05;
inline constexpr uint8_t CC_REQUEST_GAMEDATA = 0x06;
inline constexpr uint8_t CC_REQUEST_GAMESERVERADDR = 0x07;
inline constexpr uint8_t CC_REQUEST_CREATECHARACTER = 0x09;
inline constexpr uint8_t CC_REQUEST_DELETECHARACTER = 0x0A;
// The service takes this code as the token login request.
inline constexpr uint8_t GSC_REPLY_PCINFO = 0xCF;

inline constexpr uint8_t MSC_ACCEPTCLIENT = 0xE0;
inline constexpr uint8_t MSC_REPLYLOGIN = 0xE3;
inline constexpr uint8_t MSC_SERVERGROUPINFO = 0xE4;
inline constexpr uint8_t MSC_GAMEDATA = 0xE5;
inline constexpr uint8_t MSC_GAMESERVERADDR = 0xE6;
inline constexpr uint8_t MSC_REPLY_CREATECHARACTER = 0xE8;
inline constexpr uint8_t MSC_REPLY_DELETECHARACTER = 0xE9;

}  // namespace qvn::command
