// The launcher's side of the wire, as little of it as the tests need: a
// loopback socket that sends requests built with qvnwire and reads what the
// dev login service sends back.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/udpsocket.h"
#include "qvnwire/packet.h"

namespace qvn::test {

using bytes = std::vector<uint8_t>;

struct datagram {
  bytes data;
  platform::Ipv4Endpoint from;
};

class loginPeer {
 public:
  explicit loginPeer(uint16_t servicePort);

  // One request as the launcher sends it: its next sequence number, the flag
  // nibble 0xA, the command byte and the body in the clear.
  void request(uint8_t command, const bytes& body = {});
  void sendDatagram(const bytes& data);
  void acknowledge(uint32_t sequence);
  // The next datagram, or none within a few seconds (a broken test).
  std::optional<datagram> receive();
  // The next packet that is not an acknowledgement, acknowledged when
  // reliable, read as the launcher reads it. Throws when none comes.
  wire::Packet replyPacket();
  // The first message of the next reply.
  wire::GameMessage reply();
  // A connect handshake and a password login, their replies consumed.
  void logIn(const std::string& user, const std::string& password);

  const platform::Ipv4Endpoint& service() const { return service_; }
  // Where the peer receives.
  platform::Ipv4Endpoint local() const;

 private:
  platform::UdpSocket socket_;
  platform::Ipv4Endpoint service_;
  uint32_t sequence_ = 0;
};

bytes cstr(const std::string& text);
bytes join(std::initializer_list<bytes> parts);
// The connect request's body: "1.0" and "CLIENT".
bytes connectBody();

}  // namespace qvn::test
