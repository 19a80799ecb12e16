#include "login/udpordinary.h"

#include <chrono>

#include "login/udpconnstate.h"

namespace qvn {

namespace {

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
  for (;;) {
    const auto call = state.begin();
    if (!call) return fail(errClosed());
    std::optional<std::chrono::milliseconds> timeout;
    if (call->readDeadline() != kNoDeadline) {
      const auto remaining = call->readDeadline() - std::chrono::steady_clock::now();
      if (remaining <= std::chrono::nanoseconds::zero()) return fail(ordinaryTimeoutError());
      // Rounded up: a wait that ends early would only be repeated.
      timeout = std::chrono::ceil<std::chrono::milliseconds>(remaining);
    }
    const auto waited = call->socket().waitReadable(timeout);
    if (!waited) return fail(wrap("read udp", waited.error()));
    if (*waited == platform::UdpSocket::Wait::interrupted) return fail(errClosed());
    if (*waited == platform::UdpSocket::Wait::timedOut) continue;  // the next pass finds the deadline passed
    const auto received = call->socket().receive(buffer);
    if (!received) return fail(wrap("read udp", received.error()));
    if (*received) return (*received)->size;
  }
}

Result<size_t> ordinaryUDPConn::Write(std::string_view bytes) {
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
  if (auto set = control(*socket); !set) return fail(syscallError("wsaioctl", set.error()));
  if (auto connected = socket->connect(*peer); !connected) return fail(syscallError("connect", connected.error()));
  return std::make_unique<ordinaryUDPConn>(std::move(*socket), address);
}

}  // namespace qvn
