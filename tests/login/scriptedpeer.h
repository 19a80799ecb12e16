// The login service as a test scripts it: a socket on 127.0.0.1 that reads
// the client's datagrams and sends back exactly the datagrams it is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/udpsocket.h"
#include "qvnwire/packet.h"
#include "login/udpclient.h"
#include "wiretest.h"

namespace qvn::test {

using wire::test::ascii;
using wire::test::hex;

// A datagram with the given payload: header, sequence and flag nibble as given.
std::vector<uint8_t> datagram(const std::vector<uint8_t>& payload, uint32_t sequence = 0, uint8_t flags = 0);
// A raw reply: the command byte, then the data.
std::vector<uint8_t> rawReply(uint8_t command, const std::vector<uint8_t>& data, uint32_t sequence = 0,
                              uint8_t flags = 0);
// A framed reply: a 4-byte message head, then the data.
std::vector<uint8_t> framedReply(uint16_t command, const std::vector<uint8_t>& data);

// The data of a login success carrying that remember token.
std::vector<uint8_t> loginSuccess(const std::string& token);

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b);

class scriptedPeer {
 public:
  scriptedPeer();

  static constexpr const char* host = "127.0.0.1";
  int port() const { return endpoint_.port; }

  // The next datagram from the client as a packet. Throws when none comes
  // within a few seconds, so that a broken test fails instead of hanging.
  wire::Packet receive();
  // To where the last datagram came from.
  void send(const std::vector<uint8_t>& bytes);
  const platform::Ipv4Endpoint& client() const { return client_; }

 private:
  platform::UdpSocket socket_;
  platform::Ipv4Endpoint endpoint_;
  platform::Ipv4Endpoint client_;
};

// A request's command byte and body.
uint8_t commandOf(const wire::Packet& request);
std::vector<uint8_t> bodyOf(const wire::Packet& request);

// Waits short enough that a test never sits out the real ones.
udpClientWaits shortWaits(std::chrono::milliseconds wait);

}  // namespace qvn::test
