/*
 * Gives tests a real UDP counterpart on loopback and control over the connection choice through an
 * environment variable. A test dials the peer's address, and the sender recorded with a received
 * datagram is where replies go. Failed socket calls throw through orThrow.
 */
#include "udp_peer.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "testsupport.h"

namespace qvn::test {

udpPeer::udpPeer(std::array<uint8_t, 4> address) : socket_(orThrow(platform::UdpSocket::open(), "peer socket")) {
  // Port 0 asks the system for a free port, which is known only after the bind, so the endpoint is
  // read back afterwards.
  orThrow(socket_.bind({address, 0}), "peer bind");
  endpoint_ = orThrow(socket_.localEndpoint(), "peer address");
}

udpAddr udpPeer::addr() const {
  return {{endpoint_.address.begin(), endpoint_.address.end()}, endpoint_.port};
}

udpPeer::datagram udpPeer::receive() {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[65536];
  while (std::chrono::steady_clock::now() < giveUp) {
    const auto waited = orThrow(socket_.waitReadable(std::chrono::milliseconds(100)), "peer wait");
    if (waited != platform::UdpSocket::Wait::readable) continue;
    // A readable socket may still yield no datagram; the loop then waits again until the time is
    // up.
    if (const auto got = orThrow(socket_.receive(buffer), "peer receive")) {
      return {std::string(buffer, got->size), got->from};
    }
  }
  throw std::runtime_error("peer: no datagram came");
}

void udpPeer::sendTo(std::string_view bytes, const platform::Ipv4Endpoint& to) {
  orThrow(socket_.sendTo(bytes, to), "peer send");
}

winsockSwitch::winsockSwitch(const char* value) {
#ifdef _WIN32
  // On Windows an empty value removes the variable.
  _putenv_s("QVN_WINSOCK_UDP", value == nullptr ? "" : value);
#else
  if (value == nullptr) unsetenv("QVN_WINSOCK_UDP");
  else setenv("QVN_WINSOCK_UDP", value, 1);
#endif
}

winsockSwitch::~winsockSwitch() {
#ifdef _WIN32
  _putenv_s("QVN_WINSOCK_UDP", "");
#else
  unsetenv("QVN_WINSOCK_UDP");
#endif
}

std::string transportOf(udpConn& conn) {
  orThrow(conn.SetReadDeadline(std::chrono::steady_clock::now() - std::chrono::seconds(1)), "set deadline");
  char buffer[16];
  const auto got = conn.Read(buffer);
  // Cleared before the result is judged, so the connection stays usable whatever the read gave.
  orThrow(conn.SetReadDeadline(kNoDeadline), "clear deadline");
  if (got) return "read a datagram";
  if (got.error().text() == "i/o timeout") return "ordinary";
  if (got.error().text() == "winsock udp: i/o timeout") return "winsock";
  return got.error().text();
}

}  // namespace qvn::test
