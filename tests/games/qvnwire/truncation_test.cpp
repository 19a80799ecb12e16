// Cut and malformed input at every length. Each prefix is its own heap copy
// of exactly that size, so that a read past its end is caught by the address
// sanitizer natively.
#include <gtest/gtest.h>

#include "qvnwire/packet.h"
#include "qvnwire/reader.h"
#include "wiretest.h"

namespace qvn::wire {
namespace {

using test::hex;

std::vector<uint8_t> prefix(const std::vector<uint8_t>& whole, size_t n) {
  return {whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n)};
}

TEST(Truncated, PacketAtEveryLength) {
  PacketBuilder b = NewPacketBuilder();
  b.SetFlags(0xA);
  b.WriteRawPayload(hex("03 61 00 70 77 00"));
  const auto whole = b.Build().value().Serialize();
  for (size_t n = 0; n < whole.size(); n++) {
    const auto p = ParsePacket(prefix(whole, n));
    ASSERT_FALSE(p) << n;
    EXPECT_EQ(p.error().text(), "packet too short") << n;
  }
  EXPECT_TRUE(ParsePacket(whole));
}

TEST(Malformed, PacketWithEverySizeField) {
  auto datagram = hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 AA BB CC DD");
  for (uint32_t length = 0; length <= 0xFFFF; length++) {
    datagram[12] = static_cast<uint8_t>(length);
    datagram[13] = static_cast<uint8_t>(length >> 8);
    const size_t total = length & 0x0FFF;
    const auto p = ParsePacket(datagram);
    ASSERT_EQ(p.has_value(), total <= datagram.size()) << length;
    if (p) {
      ASSERT_EQ(p->Payload.size(), total > 14 ? total - 14 : 0) << length;
    }
  }
}

TEST(Truncated, MessagesAtEveryLength) {
  // Messages of 5, 4 and 9 bytes, ending at 5, 9 and 18.
  const auto whole = hex("05 00 E3 00 01 04 00 E0 00 09 00 E5 00 AA BB CC DD EE");
  const size_t ends[] = {5, 9, 18};
  for (size_t n = 0; n <= whole.size(); n++) {
    SCOPED_TRACE(n);
    const auto bytes = prefix(whole, n);
    size_t complete = 0;
    size_t consumed = 0;
    for (size_t end : ends) {
      if (end > n) break;
      complete++;
      consumed = end;
    }
    const auto parsed = ParseAllGameMessages(bytes);
    EXPECT_EQ(parsed.Messages.size(), complete);
    // A cut head of four or more bytes claims more than is left.
    EXPECT_EQ(parsed.Err.has_value(), n - consumed >= 4);

    const auto anyway = ParseMessagesWithRawSupport(bytes);
    EXPECT_EQ(anyway.empty(), n == 0);
  }
}

TEST(Malformed, MessageWithEverySizeField) {
  auto bytes = hex("00 00 E0 00 01 02 03 04");
  for (uint32_t size = 0; size <= 0xFFFF; size++) {
    bytes[0] = static_cast<uint8_t>(size);
    bytes[1] = static_cast<uint8_t>(size >> 8);
    const auto m = ParseGameMessage(bytes);
    ASSERT_EQ(m.has_value(), size >= 4 && size <= bytes.size()) << size;
    if (m) {
      ASSERT_EQ(m->Data.size(), size - 4) << size;
    }
  }
}

TEST(Truncated, ReplyFieldsAtEveryLength) {
  // An address reply: host, port, extra byte, token; fields end at 6, 8, 9, 13.
  const auto whole = hex("68 6F 73 74 31 00 4E 1F 01 74 6F 6B 00");
  const size_t ends[] = {6, 8, 9, 13};
  for (size_t n = 0; n <= whole.size(); n++) {
    SCOPED_TRACE(n);
    const auto bytes = prefix(whole, n);
    Reader r = NewReader(bytes);
    size_t fieldsRead = 0;
    if (r.ReadCString()) {
      fieldsRead++;
      if (r.ReadUint16()) {
        fieldsRead++;
        if (r.ReadUint8()) {
          fieldsRead++;
          if (r.ReadCString()) fieldsRead++;
        }
      }
    }
    size_t fit = 0;
    for (size_t end : ends) fit += end <= n ? 1 : 0;
    EXPECT_EQ(fieldsRead, fit);
    EXPECT_FALSE(r.Skip(r.Remaining() + 1));
  }
}

}  // namespace
}  // namespace qvn::wire
