/*
 * Decodes the bodies of lobby replies for udpClient's request methods. A wire::Reader moves on
 * from field to field, so the reads must stay in the order of the reply. Depending on the reply,
 * missing bytes give an error, nothing, a shorter list or a default value.
 */
#include "login/lobbyreplies.h"

#include "qvnwire/reader.h"

namespace qvn {

namespace {

constexpr uint8_t kOnline = 1;
constexpr uint8_t kSuccess = 1;
constexpr size_t kMinGameDataSize = 5;
// Port and extra byte after the host.
constexpr size_t kAddrTailSize = 3;

std::optional<serverInfo> readServerEntry(wire::Reader& r) {
  const auto status = r.ReadUint8();
  const auto id = r.ReadUint8();
  if (!status || !id) return std::nullopt;
  auto name = r.ReadCString();
  if (!name) return std::nullopt;
  const auto players = r.ReadUint16();
  // The last byte is not used but must be read, so that the next entry starts at its own status
  // byte.
  if (!players || !r.ReadUint8()) return std::nullopt;
  return serverInfo{*id, std::move(*name), "", 0, *players, *status == kOnline ? "online" : "offline"};
}

std::string creationFailureText(uint8_t reason) {
  switch (reason) {
    case 1: return "That name is already taken. Try another.";
    case 2: return "That name isn't allowed. Use 3-16 letters or numbers, starting with a letter.";
    case 3: return "All character slots are full.";
    case 4: return "Invalid class selection.";
    case 5: return "That character slot is unavailable. Try a different slot.";
    default: return "Character creation failed. Please try again.";
  }
}

}  // namespace

Result<std::vector<serverInfo>> parseServerList(std::span<const uint8_t> data) {
  if (data.empty()) return fail("empty server list");
  const size_t count = data[0];
  auto r = wire::NewReader(data.subspan(1));
  std::vector<serverInfo> servers;
  while (servers.size() < count) {
    auto entry = readServerEntry(r);
    // A cut entry ends the list without an error: a count of 3 with two whole entries gives two
    // servers.
    if (!entry) break;
    servers.push_back(std::move(*entry));
  }
  return servers;
}

std::optional<charInfo> parseGameDataChar(std::span<const uint8_t> data) {
  // Five bytes leave four after the count, enough for the two unchecked reads below. GetCharacters
  // reads the count again after a success.
  if (data.size() < kMinGameDataSize || data[0] == 0) return std::nullopt;
  auto r = wire::NewReader(data.subspan(1));
  charInfo c;
  c.Slot = *r.ReadUint8();
  c.Class = *r.ReadUint8();
  // A skip short of bytes stays put, as the service's own reader does.
  r.Skip(1);
  r.Skip(4);
  c.Name = r.ReadCString().value_or("");
  r.Skip(4);
  (void)r.ReadCString();  // skipped; a cut shows in the reads after it
  r.Skip(4);
  r.Skip(1);
  c.Level = r.ReadUint8().value_or(0);
  return c;
}

Result<gameserverAddr> parseGameserverAddr(std::span<const uint8_t> data) {
  auto r = wire::NewReader(data);
  auto host = r.ReadCString();
  if (!host) return fail(wrap("parse host", host.error()));
  // Two bytes of port and one extra byte: the unchecked reads below rely on this.
  if (r.Remaining() < kAddrTailSize) return fail("response too short");
  gameserverAddr addr;
  addr.Host = std::move(*host);
  addr.Port = *r.ReadUint16();
  addr.Extra = *r.ReadUint8();
  if (r.Remaining() > 0) addr.Token = r.ReadCString().value_or("");
  return addr;
}

Status createCharacterResult(std::span<const uint8_t> data) {
  if (!data.empty() && data[0] == kSuccess) return {};
  // The second byte is the reason: the bytes 0, 3 give the text about full slots, and a reply
  // without a reason gets the general text.
  return fail(creationFailureText(data.size() >= 2 ? data[1] : 0));
}

Status deleteCharacterResult(std::span<const uint8_t> data) {
  if (!data.empty() && data[0] == kSuccess) return {};
  return fail("Character deletion failed");
}

}  // namespace qvn
