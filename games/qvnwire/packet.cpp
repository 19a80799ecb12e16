/*
 * Turns packets into datagrams and back, and splits payloads into game messages. Going out,
 * PacketBuilder gathers the values, Build ciphers the payload and fills the header, and Serialize
 * writes the bytes. Coming in, ParsePacket neither deciphers the payload nor compares its
 * checksum, so a ciphered payload must be deciphered before the message parsers can make sense of
 * it.
 */
#include "qvnwire/packet.h"

#include "qvn_settings.h"
#include "qvnwire/crypto.h"

namespace qvn::wire {

const Error ErrPacketTooShort("packet too short");
const Error ErrPacketTooLong("packet too long");

namespace {

constexpr size_t kMessageHeadSize = 4;
constexpr size_t kMaxMessages = 1000;

bool acceptEveryCommand(uint16_t) { return true; }

void putUint16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void putUint32(std::vector<uint8_t>& out, uint32_t v) {
  putUint16(out, static_cast<uint16_t>(v));
  putUint16(out, static_cast<uint16_t>(v >> 16));
}

// The caller has checked that the bytes at `at` exist.
uint16_t getUint16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

uint32_t getUint32(std::span<const uint8_t> b, size_t at) {
  // Widened before the shift, since a uint16_t would promote to int and a set top bit would
  // overflow it.
  return getUint16(b, at) | static_cast<uint32_t>(getUint16(b, at + 2)) << 16;
}

}  // namespace

KnownCommandFunc KnownCommandHook = acceptEveryCommand;

std::vector<uint8_t> Packet::Serialize() const {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + Payload.size());
  putUint32(out, Header.Sequence);
  putUint32(out, Header.EncryptFlag);
  putUint32(out, Header.LastSendTime);
  putUint16(out, Header.Length);
  out.insert(out.end(), Payload.begin(), Payload.end());
  return out;
}

Result<Packet> ParsePacket(std::span<const uint8_t> datagram) {
  if (datagram.size() < kHeaderSize) return fail(ErrPacketTooShort);
  Packet p;
  p.Header.Sequence = getUint32(datagram, 0);
  p.Header.EncryptFlag = getUint32(datagram, 4);
  p.Header.LastSendTime = getUint32(datagram, 8);
  p.Header.Length = getUint16(datagram, 12);
  // Without the flag bits: a Length of 0x2014 is a reliable packet of 20 bytes, 6 of them payload.
  const size_t total = p.Header.ActualLength();
  if (datagram.size() < total) return fail(ErrPacketTooShort);
  // A size field below the header's own size is tolerated as an empty payload.
  if (total > kHeaderSize) p.Payload.assign(datagram.begin() + kHeaderSize, datagram.begin() + total);
  return p;
}

Packet NewAckPacket(uint32_t sequence) {
  Packet p;
  p.Header.Sequence = sequence;
  // Gives 0x400E: the ack flag and a total of 14 bytes, the header alone.
  p.Header.Length = static_cast<uint16_t>(kFlagAck << 12 | kHeaderSize);
  return p;
}

PacketBuilder NewPacketBuilder() {
  PacketBuilder b;
  b.key_ = settings::kWireKey;
  return b;
}

Result<Packet> PacketBuilder::Build() const {
  Packet p;
  // Encrypt works in place, so it gets a copy and the builder can build again.
  p.Payload = payload_.Copy();
  const size_t total = p.Payload.size() + kHeaderSize;
  // Must come before Length is put together: a total of 4096 would spill into the lowest flag bit.
  if (total > kMaxPacketSize) {
    return fail(annotate(ErrPacketTooLong, std::to_string(total) + " bytes (max " +
                                               std::to_string(kMaxPacketSize) + ")"));
  }
  if (encrypted_ && !p.Payload.empty()) {
    Encrypt(p.Payload, key_);
    // Taken after ciphering, over the bytes as sent. Checksum is never 0, so 0 is left to mean a
    // payload in the clear, as an empty one always is.
    p.Header.EncryptFlag = Checksum(p.Payload);
  }
  p.Header.Sequence = sequence_;
  p.Header.LastSendTime = lastSendTime_;
  p.Header.Length = static_cast<uint16_t>(flags_ << 12 | total);
  return p;
}

Result<GameMessage> ParseGameMessage(std::span<const uint8_t> bytes) {
  if (bytes.size() < kMessageHeadSize) return fail(ErrPacketTooShort);
  GameMessage m;
  m.Size = getUint16(bytes, 0);
  m.Command = getUint16(bytes, 2);
  // A Size of 0 would keep ParseAllGameMessages from advancing, and one beyond the bytes would
  // make the copy below read past their end.
  if (m.Size < kMessageHeadSize || m.Size > bytes.size()) return fail(ErrPacketTooShort);
  m.Data.assign(bytes.begin() + kMessageHeadSize, bytes.begin() + m.Size);
  return m;
}

ParsedMessages ParseAllGameMessages(std::span<const uint8_t> payload) {
  ParsedMessages out;
  size_t offset = 0;
  // The offset never passes the payload's end, so the subtraction cannot wrap. Reaching the
  // message limit ends the loop without setting Err.
  while (out.Messages.size() < kMaxMessages && payload.size() - offset >= kMessageHeadSize) {
    auto m = ParseGameMessage(payload.subspan(offset));
    if (!m) {
      out.Err = std::move(m.error());
      break;
    }
    offset += m->Size;
    out.Messages.push_back(std::move(*m));
  }
  return out;
}

std::vector<GameMessage> ParseMessagesWithRawSupport(std::span<const uint8_t> payload) {
  if (payload.empty()) return {};
  if (payload.size() >= kMessageHeadSize) {
    auto framed = ParseAllGameMessages(payload);
    // One malformed head rejects the framed reading even after good messages, and the whole
    // payload then becomes one raw message.
    if (!framed.Err && !framed.Messages.empty() && KnownCommandHook(framed.Messages.front().Command)) {
      return std::move(framed.Messages);
    }
  }
  GameMessage raw;
  raw.Command = payload[0];
  raw.Data.assign(payload.begin() + 1, payload.end());
  // Counts a 4-byte head as framed messages do, so Size is Data.size() + 4: a 10-byte payload has
  // 9 data bytes and Size 13.
  raw.Size = static_cast<uint16_t>(payload.size() + 3);
  return {std::move(raw)};
}

}  // namespace qvn::wire
