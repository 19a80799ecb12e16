// Helpers of the datagram connection tests: a UDP peer on a loopback address
// and the switch that forces the Winsock connection.
#pragma once

#include <string>
#include <string_view>

#include "platform/udpsocket.h"
#include "login/udpconn.h"

namespace qvn::test {

// A socket bound to a free port of a loopback address.
class udpPeer {
 public:
  explicit udpPeer(std::array<uint8_t, 4> address = {127, 0, 0, 1});

  // Where a client dials this peer.
  udpAddr addr() const;

  struct datagram {
    std::string bytes;
    platform::Ipv4Endpoint from;
  };
  // The next datagram. Throws when none comes within a few seconds, so that a
  // broken test fails instead of hanging.
  datagram receive();
  void sendTo(std::string_view bytes, const platform::Ipv4Endpoint& to);

 private:
  platform::UdpSocket socket_;
  platform::Ipv4Endpoint endpoint_;
};

// Sets QVN_WINSOCK_UDP (nullptr: removes it) for its lifetime, then removes it.
class winsockSwitch {
 public:
  explicit winsockSwitch(const char* value);
  ~winsockSwitch();
  winsockSwitch(const winsockSwitch&) = delete;
  winsockSwitch& operator=(const winsockSwitch&) = delete;
};

// "ordinary" or "winsock", told apart by the text of a read whose deadline
// has passed (which returns at once, receiving nothing).
std::string transportOf(udpConn& conn);

}  // namespace qvn::test
