// Datagrams a client must skip while it waits for a reply, sent ahead of
// replies when a test asks for garbage.
#pragma once

#include <cstdint>
#include <string>

namespace qvn::devlogin {

// The i-th of a cycle of four: a datagram shorter than a packet header; a
// header whose size field claims more bytes than the datagram holds; a packet
// with no payload; a packet flagged both acknowledgement and reliable.
std::string junkDatagram(uint32_t i);

}  // namespace qvn::devlogin
