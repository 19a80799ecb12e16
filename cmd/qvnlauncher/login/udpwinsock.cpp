/*
 * Exchanges datagrams with one peer over a socket that stays open to everyone. Dialling checks the
 * address, opens and binds the socket, then moves it into a connection whose state all later calls
 * share. Reads pass through the common read loop, while writes take a call from that state
 * themselves.
 */
#include "login/udpwinsock.h"

#include "login/udpread.h"

namespace qvn {

Error winsockTimeoutError() { return Error("winsock udp: i/o timeout", platform::timedOutCode()); }

winsockUDPConn::winsockUDPConn(platform::UdpSocket socket, platform::Ipv4Endpoint peer, udpAddr address)
    : state(std::move(socket)), peerSA(peer), peerAddr(std::move(address)) {}

Result<size_t> winsockUDPConn::Read(std::span<char> buffer) {
  // The system passes on datagrams from anyone here, so peerSA goes along as onlyFrom and the loop
  // drops the others.
  return udpRead(state, buffer, {"winsock udp: recvfrom", winsockTimeoutError, peerSA});
}

Result<size_t> winsockUDPConn::Write(std::string_view bytes) {
  const auto call = state.begin();
  // No call comes from a closed connection, so the write ends before it touches the socket.
  if (!call) return fail(errClosed());
  if (auto sent = call->socket().sendTo(bytes, peerSA); !sent) return fail(wrap("winsock udp: sendto", sent.error()));
  return bytes.size();
}

Status winsockUDPConn::Close() { return state.close(); }

Status winsockUDPConn::SetReadDeadline(udpDeadline t) { return state.setReadDeadline(t); }

Result<std::unique_ptr<udpConn>> dialWinsockUDP(const udpAddr& address) {
  const auto peer = ipv4Endpoint(address);
  if (!peer) return fail("winsock udp: not an IPv4 address: " + address.String());
  auto socket = platform::UdpSocket::open();
  if (!socket) return fail(wrap("winsock udp: socket", socket.error()));
  // A failed bind leaves the socket to its destructor, which closes it.
  if (auto bound = socket->bind(platform::Ipv4Endpoint{}); !bound) return fail(wrap("winsock udp: bind", bound.error()));
  return std::make_unique<winsockUDPConn>(std::move(*socket), *peer, address);
}

}  // namespace qvn
