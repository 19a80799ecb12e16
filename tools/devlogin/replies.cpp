/*
 * Writes each answer as a command byte and its data, and then turns that pair into a packet
 * payload. The reply functions only lay out fields, in the fixed order the client reads them;
 * finish() joins the written bytes with the command. The service picks framedPayload or rawPayload
 * by its configuration.
 */
#include "replies.h"

#include <algorithm>

#include "commands.h"
#include "qvnwire/packet.h"

namespace qvn::devlogin {

namespace {

constexpr size_t kLoginUnusedBytes = 18;

reply finish(uint8_t command, const wire::Writer& w) { return {command, w.Copy()}; }

}  // namespace

reply acceptClientReply() { return {MSC_ACCEPTCLIENT, {}}; }

reply loginAcceptedReply(std::string_view user, std::string_view token) {
  auto w = wire::NewWriter();
  w.WriteUint8(0);
  w.WriteUint8(1);
  w.WriteCString(user);
  w.WriteUint8(0);
  w.WriteZeros(kLoginUnusedBytes);
  w.WriteCString(token);
  return finish(MSC_REPLYLOGIN, w);
}

// The second byte is 0 here and 1 in an accepted login; the reason follows it.
reply loginRefusedReply(uint8_t reason) { return {MSC_REPLYLOGIN, {0, 0, reason}}; }

reply serverListReply(std::span<const gameServer> servers) {
  auto w = wire::NewWriter();
  w.WriteUint8(static_cast<uint8_t>(servers.size()));
  for (const gameServer& s : servers) {
    w.WriteUint8(s.online ? 1 : 0);
    w.WriteUint8(s.id);
    w.WriteCString(s.name);
    w.WriteUint16(s.players);
    w.WriteUint8(0);
  }
  return finish(MSC_SERVERGROUPINFO, w);
}

std::vector<reply> characterReplies(std::span<const character> characters) {
  // An empty list still gets one reply, with a count of zero, so the client is not left waiting.
  if (characters.empty()) return {{MSC_GAMEDATA, {0}}};
  std::vector<reply> out;
  for (const character& c : characters) {
    auto w = wire::NewWriter();
    w.WriteUint8(static_cast<uint8_t>(characters.size()));
    w.WriteUint8(c.slot);
    w.WriteUint8(c.charClass);
    w.WriteZeros(1 + 4);
    w.WriteCString(c.name);
    w.WriteZeros(4);
    w.WriteCString("");
    w.WriteZeros(4 + 1);
    w.WriteUint8(c.level);
    out.push_back(finish(MSC_GAMEDATA, w));
  }
  return out;
}

reply createResultReply(bool created, uint8_t reason) {
  if (created) return {MSC_REPLY_CREATECHARACTER, {1}};
  // Only a refusal carries the reason; an accepted creation is the single byte 1 and ignores the
  // argument.
  return {MSC_REPLY_CREATECHARACTER, {0, reason}};
}

reply deleteResultReply(bool deleted) { return {MSC_REPLY_DELETECHARACTER, {static_cast<uint8_t>(deleted ? 1 : 0)}}; }

reply gameServerAddrReply(const gameServer& server, std::string_view token) {
  auto w = wire::NewWriter();
  w.WriteCString(server.host);
  w.WriteUint16(server.port);
  w.WriteUint8(server.id);
  w.WriteCString(token);
  return finish(MSC_GAMESERVERADDR, w);
}

// An accepted reply holds at least a port and an id, so empty data cannot be mistaken for one.
reply gameServerAddrRefusedReply() { return {MSC_GAMESERVERADDR, {}}; }

std::vector<uint8_t> framedPayload(const reply& r) {
  auto w = wire::NewWriter();
  // The size counts its own two bytes and the command's two as well as the data: a refused login
  // with three data bytes gives 7. The command is widened from one byte to two.
  w.WriteUint16(static_cast<uint16_t>(4 + r.data.size()));
  w.WriteUint16(r.command);
  w.WriteBytes(r.data);
  return w.Copy();
}

std::vector<uint8_t> rawPayload(const reply& r) {
  std::vector<uint8_t> payload{r.command};
  payload.insert(payload.end(), r.data.begin(), r.data.end());
  // Reads the raw payload back with the parser that takes both forms and compares the first
  // message with the reply. If the command or the data differ, the bytes were taken for something
  // else, and the framed form is used.
  const auto read = wire::ParseMessagesWithRawSupport(payload);
  if (read.front().Command != r.command || !std::ranges::equal(read.front().Data, r.data)) return framedPayload(r);
  return payload;
}

}  // namespace qvn::devlogin
