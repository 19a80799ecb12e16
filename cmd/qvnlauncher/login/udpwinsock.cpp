#include "login/udpwinsock.h"

namespace qvn {

Error winsockTimeoutError() { return Error("winsock udp: i/o timeout", platform::timedOutCode()); }

std::optional<std::chrono::milliseconds> winsockReadTimeout(std::chrono::nanoseconds remaining) {
  if (remaining <= std::chrono::nanoseconds::zero()) return std::nullopt;
  return std::max(std::chrono::floor<std::chrono::milliseconds>(remaining), std::chrono::milliseconds(1));
}

winsockUDPConn::winsockUDPConn(platform::UdpSocket socket, platform::Ipv4Endpoint peer, udpAddr address)
    : state(std::move(socket)), peerSA(peer), peerAddr(std::move(address)) {}

Result<size_t> winsockUDPConn::Read(std::span<char> buffer) {
  for (;;) {
    const auto call = state.begin();
    if (!call) return fail(errClosed());
    std::optional<std::chrono::milliseconds> timeout;
    if (call->readDeadline() != kNoDeadline) {
      timeout = winsockReadTimeout(call->readDeadline() - std::chrono::steady_clock::now());
      if (!timeout) return fail(winsockTimeoutError());
    }
    const auto waited = call->socket().waitReadable(timeout);
    if (!waited) return fail(wrap("winsock udp: recvfrom", waited.error()));
    if (*waited == platform::UdpSocket::Wait::interrupted) return fail(errClosed());
    if (*waited == platform::UdpSocket::Wait::timedOut) return fail(winsockTimeoutError());
    const auto received = call->socket().receive(buffer);
    if (!received) return fail(wrap("winsock udp: recvfrom", received.error()));
    // Nothing queued after all (another reader took it), or a stranger's
    // datagram: wait again with what remains of the deadline.
    if (*received && (*received)->from == peerSA) return (*received)->size;
  }
}

Result<size_t> winsockUDPConn::Write(std::string_view bytes) {
  const auto call = state.begin();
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
