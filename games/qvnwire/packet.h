// Datagrams of the login service: the 14-byte header, the packet builder and
// parser, and the game messages a payload carries. No input or output here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "qvnwire/writer.h"

namespace qvn::wire {

extern const Error ErrPacketTooShort;  // "packet too short"
extern const Error ErrPacketTooLong;   // "packet too long"

inline constexpr size_t kHeaderSize = 14;
// The header's size field has 12 bits.
inline constexpr size_t kMaxPacketSize = 0x0FFF;

inline constexpr uint8_t kFlagReliable = 0x2;
inline constexpr uint8_t kFlagAck = 0x4;

struct NetHeader {
  uint32_t Sequence = 0;
  // 0 for a payload in the clear, else the Checksum of the ciphered payload.
  uint32_t EncryptFlag = 0;
  uint32_t LastSendTime = 0;
  // Bits 0-11: the packet's total size, header included; bits 12-15: flags.
  uint16_t Length = 0;

  uint8_t Flags() const { return static_cast<uint8_t>(Length >> 12); }
  uint16_t ActualLength() const { return Length & 0x0FFF; }
  bool IsReliable() const { return (Flags() & kFlagReliable) != 0; }
  bool IsAck() const { return (Flags() & kFlagAck) != 0; }
};

struct Packet {
  NetHeader Header;
  std::vector<uint8_t> Payload;

  // The header fields in order, little-endian, then the payload.
  std::vector<uint8_t> Serialize() const;
};

// The datagram's payload is cut at the header's size; bytes beyond it are
// ignored. A datagram shorter than the header or than its size field fails
// with ErrPacketTooShort.
Result<Packet> ParsePacket(std::span<const uint8_t> datagram);

// The acknowledgement of the peer's packet with that sequence number.
Packet NewAckPacket(uint32_t sequence);

class PacketBuilder {
 public:
  void SetSequence(uint32_t v) { sequence_ = v; }
  void SetFlags(uint8_t v) { flags_ = v; }
  void SetEncrypted(bool v) { encrypted_ = v; }
  void SetLastSendTime(uint32_t v) { lastSendTime_ = v; }
  void WriteRawPayload(std::span<const uint8_t> bytes) { payload_.WriteBytes(bytes); }

  // Fails with ErrPacketTooLong, "packet too long: N bytes (max 4095)", when
  // the packet would not fit the size field. The builder is left unchanged.
  Result<Packet> Build() const;

 private:
  friend PacketBuilder NewPacketBuilder();
  PacketBuilder() : payload_(NewWriter()) {}

  uint32_t sequence_ = 0;
  uint8_t flags_ = 0;
  bool encrypted_ = false;
  std::string key_;
  uint32_t lastSendTime_ = 0;
  Writer payload_;
};

// A builder with the built-in key, sequence 0, no flags, no encryption.
PacketBuilder NewPacketBuilder();

struct GameMessage {
  // The message's length including its 4-byte head.
  uint16_t Size = 0;
  uint16_t Command = 0;
  std::vector<uint8_t> Data;
};

// The messages read before the first malformed head, and the error that head
// gave (ErrPacketTooShort), if any.
struct ParsedMessages {
  std::vector<GameMessage> Messages;
  std::optional<Error> Err;
};

// One framed message (Size, Command, Data) at the start of the bytes. Fails
// with ErrPacketTooShort when the head is cut, claims fewer than 4 bytes or
// more than the bytes hold.
Result<GameMessage> ParseGameMessage(std::span<const uint8_t> bytes);

// The run of framed messages in a payload, at most 1000; one to three
// trailing bytes are dropped without error.
ParsedMessages ParseAllGameMessages(std::span<const uint8_t> payload);

// The framed reading of the payload when it holds at least one message whose
// first command KnownCommandHook accepts; otherwise one raw message: the
// first byte as the command, the rest as data. Never fails.
std::vector<GameMessage> ParseMessagesWithRawSupport(std::span<const uint8_t> payload);

// Tells a framed reply from a raw one. Accepts every code until the command
// table is installed at start-up; written only then, before any other thread
// exists, and only read afterwards.
using KnownCommandFunc = bool (*)(uint16_t command);
extern KnownCommandFunc KnownCommandHook;

}  // namespace qvn::wire
