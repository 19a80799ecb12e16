// The lobby requests of udpClient, made after a login on the same connection.
#include "qvnwire/writer.h"
#include "login/udpclient.h"

namespace qvn {

Result<std::vector<serverInfo>> udpClient::GetServers() {
  exchange turn(*this);
  const auto reply = request(command::CC_REQUEST_SERVERGROUP, {}, command::MSC_SERVERGROUPINFO, waits.Lobby);
  if (!reply) return fail(reply.error());
  return parseServerList(*reply);
}

Result<std::vector<charInfo>> udpClient::GetCharacters() {
  exchange turn(*this);
  const uint8_t body[] = {0x00};
  if (auto sent = sendRaw(command::CC_REQUEST_GAMEDATA, body); !sent) return fail(sent.error());
  // One reply per character, each telling how many the account has (an
  // account without characters answers once, with 0); the wait covers them
  // all. Until the first reply comes, whatever ends the wait is an error:
  // an account must never look empty because its list did not come. After
  // it, whatever ends the wait ends the list.
  std::vector<charInfo> characters;
  bool answered = false;
  Error ended("timeout waiting for response");
  const auto deadline = std::chrono::steady_clock::now() + waits.Lobby;
  for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
    auto reply = recvResponse(deadline - now);
    if (!reply) {
      ended = std::move(reply.error());
      break;
    }
    if (reply->Command != command::MSC_GAMEDATA) continue;
    answered = true;
    auto character = parseGameDataChar(reply->Data);
    if (!character) break;
    characters.push_back(std::move(*character));
    if (characters.size() >= reply->Data[0]) break;
  }
  if (!answered) return fail(std::move(ended));
  return characters;
}

Status udpClient::CreateCharacter(uint8_t slot, const std::string& name, uint8_t charClass) {
  auto body = wire::NewWriter();
  body.WriteUint8(slot);
  body.WriteUint8(charClass);
  body.WriteCString(name);
  body.WriteZeros(4);
  for (int k = 0; k < 4; ++k) body.WriteUint16(0);
  body.WriteZeros(4);
  exchange turn(*this);
  const auto reply = request(command::CC_REQUEST_CREATECHARACTER, body.Bytes(), command::MSC_REPLY_CREATECHARACTER,
                             waits.Lobby);
  if (!reply) return fail(reply.error());
  return createCharacterResult(*reply);
}

Status udpClient::DeleteCharacter(uint8_t slot) {
  exchange turn(*this);
  const uint8_t body[] = {slot};
  const auto reply = request(command::CC_REQUEST_DELETECHARACTER, body, command::MSC_REPLY_DELETECHARACTER, waits.Lobby);
  if (!reply) return fail(reply.error());
  return deleteCharacterResult(*reply);
}

Result<gameserverAddr> udpClient::GetGameserverAddr(uint8_t slot) {
  exchange turn(*this);
  const uint8_t body[] = {slot};
  const auto reply = request(command::CC_REQUEST_GAMESERVERADDR, body, command::MSC_GAMESERVERADDR, waits.Lobby);
  if (!reply) return fail(reply.error());
  return parseGameserverAddr(*reply);
}

}  // namespace qvn
