/*
 * Exercises the datagram layer: a 14-byte little-endian header, whose last field packs flags and
 * total size, followed by the payload. Packets are assembled with PacketBuilder, serialized and
 * compared with literal bytes, and some are parsed or deciphered again to show that both
 * directions agree. The limits follow from the twelve bits left for the size, and the encryption
 * tests tie the header's EncryptFlag to the checksum of the ciphered payload.
 */
#include <gtest/gtest.h>

#include "qvn_settings.h"
#include "qvnwire/crypto.h"
#include "qvnwire/packet.h"
#include "wiretest.h"

namespace qvn::wire {
namespace {

using test::ascii;
using test::hex;

// The connect request: command 0x01, then "1.0" and "CLIENT" as C strings.
std::vector<uint8_t> connectPayload() {
  // Gives 1 + 4 + 7 = 12 bytes, as each C string brings its terminating zero.
  Writer w = NewWriter();
  w.WriteUint8(0x01);
  w.WriteCString("1.0");
  w.WriteCString("CLIENT");
  return w.Copy();
}

// The top four bits are flags, the lower twelve the size: 0xA01A splits into 0xA and 0x01A, which
// is 26. Flag 0x2 means reliable and 0x4 means ack, so 0x6 is both.
TEST(NetHeader, FlagNibbleAndSize) {
  struct Case {
    uint16_t length;
    uint8_t flags;
    uint16_t actual;
    bool reliable;
    bool ack;
  } cases[] = {
      {0xA01A, 0xA, 26, true, false},
      {0x400E, 0x4, 14, false, true},
      {0x6FFF, 0x6, 4095, true, true},
      {0x1000, 0x1, 0, false, false},
      {0x0000, 0x0, 0, false, false},
  };
  for (const auto& c : cases) {
    NetHeader h;
    h.Length = c.length;
    EXPECT_EQ(h.Flags(), c.flags) << std::hex << c.length;
    EXPECT_EQ(h.ActualLength(), c.actual) << std::hex << c.length;
    EXPECT_EQ(h.IsReliable(), c.reliable) << std::hex << c.length;
    EXPECT_EQ(h.IsAck(), c.ack) << std::hex << c.length;
  }
}

// The size counts the header. 10 20 reads as 0x2010, flags 2 and size 16, so two payload bytes are
// taken and the rest ignored; with just one there the packet is too short. A size under 14 gives
// an empty payload, not an error.
TEST(ParsePacket, SizeFieldDecidesThePayload) {
  const std::string head = "01 02 03 04 05 06 07 08 09 0A 0B 0C ";
  struct Case {
    const char* name;
    std::string datagram;
    const char* error;  // null when the datagram parses
    std::string payload;
  } cases[] = {
      {"13 bytes", "01 02 03 04 05 06 07 08 09 0A 0B 0C 0E", "packet too short", ""},
      {"size 14", head + "0E 00", nullptr, ""},
      {"size 0", head + "00 00", nullptr, ""},
      {"size below the header", head + "05 A0", nullptr, ""},
      {"longer than its size", head + "10 20 AA BB CC DD", nullptr, "AA BB"},
      {"shorter than its size", head + "10 20 AA", "packet too short", ""},
      {"flags do not count as size", head + "0F F0 AA", nullptr, "AA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = ParsePacket(hex(c.datagram));
    if (c.error != nullptr) {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->Header.Sequence, 0x04030201u);
    EXPECT_EQ(p->Header.EncryptFlag, 0x08070605u);
    EXPECT_EQ(p->Header.LastSendTime, 0x0C0B0A09u);
    EXPECT_EQ(p->Payload, hex(c.payload));
  }
}

TEST(PacketBuilder, ConnectRequestBytes) {
  PacketBuilder b = NewPacketBuilder();
  b.SetSequence(0);
  b.SetEncrypted(false);
  b.SetFlags(0xA);
  b.SetLastSendTime(0);
  b.WriteRawPayload(connectPayload());
  const auto p = b.Build();
  ASSERT_TRUE(p) << p.error().text();

  // 14 header bytes and 12 of payload make 26, or 0x01A; with flags 0xA the field is 0xA01A,
  // stored as 1A A0.
  std::vector<uint8_t> expected = hex("00 00 00 00 00 00 00 00 00 00 00 00 1A A0");
  const auto payload = connectPayload();
  ASSERT_EQ(payload.size(), 12u);
  expected.insert(expected.end(), payload.begin(), payload.end());
  EXPECT_EQ(p->Serialize(), expected);

  const auto back = ParsePacket(p->Serialize());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->Header.IsReliable());
  EXPECT_FALSE(back->Header.IsAck());
  EXPECT_EQ(back->Payload, payload);
}

TEST(PacketBuilder, HeaderFieldsAreLittleEndian) {
  PacketBuilder b = NewPacketBuilder();
  b.SetSequence(0x11223344);
  b.SetLastSendTime(0x55667788);
  // Of 0x1F the F remains. With size 15 the field becomes 0xF00F, so an unmasked bit would not
  // fit.
  b.SetFlags(0x1F);  // only the nibble fits the header
  b.WriteRawPayload(ascii("x"));
  const auto p = b.Build();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Serialize(), hex("44 33 22 11 00 00 00 00 88 77 66 55 0F F0 78"));
}

// An ack is a bare header: size 14 with flag 0x4 gives 0x400E, and the number passed in lands in
// the sequence field.
TEST(NewAckPacket, Bytes) {
  const Packet ack = NewAckPacket(5);
  EXPECT_EQ(ack.Serialize(), hex("05 00 00 00 00 00 00 00 00 00 00 00 0E 40"));
  EXPECT_TRUE(ack.Header.IsAck());
  EXPECT_FALSE(ack.Header.IsReliable());
}

TEST(PacketBuilder, EncryptionUsesTheBuiltInKeyAndMarksTheChecksum) {
  PacketBuilder empty = NewPacketBuilder();
  empty.SetEncrypted(true);
  const auto e = empty.Build();
  ASSERT_TRUE(e);
  // An empty payload stays marked as plain, although the checksum of no bytes is 1.
  EXPECT_EQ(e->Header.EncryptFlag, 0u);
  EXPECT_EQ(e->Header.ActualLength(), 14);

  // The explicit length keeps the zero byte in the middle; a plain literal would end at "account".
  const auto plain = ascii(std::string_view("account\0password", 16));
  PacketBuilder b = NewPacketBuilder();
  b.SetEncrypted(true);
  b.WriteRawPayload(plain);
  const auto p = b.Build();
  ASSERT_TRUE(p);
  EXPECT_NE(p->Payload, plain);
  // The checksum is taken after ciphering. As it is always odd, it can never be 0, the value of an
  // unencrypted packet.
  EXPECT_EQ(p->Header.EncryptFlag, Checksum(p->Payload));
  EXPECT_EQ(p->Header.EncryptFlag % 2, 1u);

  auto deciphered = p->Payload;
  Encrypt(deciphered, settings::kWireKey);
  EXPECT_EQ(deciphered, plain);

  // Build ciphers a copy: building again must not cipher twice.
  const auto again = b.Build();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Payload, p->Payload);
}

// 4095 less the 14-byte header leaves 4081 for the payload. The larger cases would wrap in twelve
// bits: 8193 would pass for 1, so the full length has to be checked before it is packed.
TEST(PacketBuilder, RefusesWhatTheSizeFieldCannotHold) {
  struct Case {
    size_t payload;
    const char* error;  // null when it builds
  } cases[] = {
      {4081, nullptr},
      {4082, "packet too long: 4096 bytes (max 4095)"},
      {8178, "packet too long: 8192 bytes (max 4095)"},
      {8179, "packet too long: 8193 bytes (max 4095)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    PacketBuilder b = NewPacketBuilder();
    b.SetFlags(0xA);
    b.WriteRawPayload(std::vector<uint8_t>(c.payload, 0x20));
    const auto p = b.Build();
    if (c.error == nullptr) {
      ASSERT_TRUE(p);
      EXPECT_EQ(p->Header.Length, 0xAFFF);
      EXPECT_EQ(p->Serialize().size(), 4095u);
      continue;
    }
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().text(), c.error);
    // The message with the numbers wraps a plain cause; this check comes first because the next
    // line dereferences it.
    ASSERT_NE(p.error().cause(), nullptr);
    EXPECT_EQ(p.error().cause()->text(), "packet too long");
  }
}

}  // namespace
}  // namespace qvn::wire
