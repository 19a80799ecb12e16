/*
 * Provides the ordinary datagram connection. Dialling opens a socket, applies the control,
 * connects it to the peer and hands it to an ordinaryUDPConn, whose calls go through udpConnState
 * so that closing waits for them.
 */
#include "login/udpordinary.h"

#include "login/udpconnstate.h"
#include "login/udpread.h"

namespace qvn {

namespace {

// Carries the platform's timeout code because isTimeout compares that code, not the text.
Error ordinaryTimeoutError() { return Error("i/o timeout", platform::timedOutCode()); }

class ordinaryUDPConn final : public udpConn {
 public:
  ordinaryUDPConn(platform::UdpSocket socket, udpAddr address) : state(std::move(socket)), peerAddr(std::move(address)) {}

  Result<size_t> Read(std::span<char> buffer) override;
  Result<size_t> Write(std::string_view bytes) override;
  Status Close() override { return state.close(); }
  Status SetReadDeadline(udpDeadline t) override { return state.setReadDeadline(t); }
  udpAddr RemoteAddr() const override { return peerAddr; }

 private:
  udpConnState state;
  const udpAddr peerAddr;
};

Result<size_t> ordinaryUDPConn::Read(std::span<char> buffer) {
  return udpRead(state, buffer, {"read udp", ordinaryTimeoutError, std::nullopt});
}

Result<size_t> ordinaryUDPConn::Write(std::string_view bytes) {
  // Has to stay alive until send returns, since its destructor is what lets a concurrent Close
  // release the socket.
  const auto call = state.begin();
  if (!call) return fail(errClosed());
  auto sent = call->socket().send(bytes);
  if (!sent) return fail(wrap("write udp", sent.error()));
  return *sent;
}

}  // namespace

Result<std::unique_ptr<udpConn>> dialOrdinaryUDP(const udpAddr& address) {
  return dialOrdinaryUDP(address, [](platform::UdpSocket& socket) { return socket.disableConnectionReset(); });
}

Result<std::unique_ptr<udpConn>> dialOrdinaryUDP(const udpAddr& address, const udpSocketControl& control) {
  const auto peer = ipv4Endpoint(address);
  if (!peer) return fail("not an IPv4 address: " + address.String());
  auto socket = platform::UdpSocket::open();
  if (!socket) return fail(syscallError("socket", socket.error()));
  // The name matters: dialLauncherUDP tries the Winsock connection only for an error marked
  // "wsaioctl".
  if (auto set = control(*socket); !set) return fail(syscallError("wsaioctl", set.error()));
  if (auto connected = socket->connect(*peer); !connected) return fail(syscallError("connect", connected.error()));
  // Keeps the address as dialled, so RemoteAddr returns a mapped 16-byte address unchanged.
  return std::make_unique<ordinaryUDPConn>(std::move(*socket), address);
}

}  // namespace qvn
