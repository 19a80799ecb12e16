/*
 * Builds each datagram from a serialized packet header, or a piece of one, plus a few literal
 * bytes, and picks the kind from the remainder of the index.
 */
#include "junk.h"

#include "qvnwire/packet.h"

namespace qvn::devlogin {

namespace {

std::string header(uint16_t length) {
  wire::Packet p;
  p.Header.Sequence = 0xFFFFFFFF;
  p.Header.Length = length;
  const auto bytes = p.Serialize();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string junkDatagram(uint32_t i) {
  switch (i % 4) {
    case 0:
      return std::string(wire::kHeaderSize - 1, '\xFF');
    case 1:
      return header(wire::kHeaderSize + 40) + "\xE0";
    case 2:
      return header(wire::kHeaderSize);
    default:
      // The flags sit from bit 12 upward, above the size. The explicit 4 keeps the zero bytes, at
      // which a plain C string would end.
      return header(static_cast<uint16_t>((wire::kFlagAck | wire::kFlagReliable) << 12 | (wire::kHeaderSize + 4))) +
             std::string("\x04\x00\xE0\x00", 4);
  }
}

}  // namespace qvn::devlogin
