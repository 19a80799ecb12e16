// IPv4 UDP sockets on the platform's own calls (BSD sockets or Winsock), with
// waits that another thread can end, and host-name resolution.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn::platform {

struct Ipv4Endpoint {
  std::array<uint8_t, 4> address{};
  uint16_t port = 0;

  bool operator==(const Ipv4Endpoint&) const = default;
};

// The first IPv4 address the resolver gives for host (a name or a dotted
// address). The error text is the resolver's own.
Result<std::array<uint8_t, 4>> resolveIpv4(const std::string& host);

// The platform's code for a timed-out operation (ETIMEDOUT, WSAETIMEDOUT).
int timedOutCode();

// A datagram socket for IPv4. Its owner calls close() only once every other
// call has returned (interrupt() ends the waiting ones), so that no call ever
// uses a handle number the system has already given to something else.
class UdpSocket {
 public:
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  // Winsock is started once per process, on the first open.
  static Result<UdpSocket> open();

  Status bind(const Ipv4Endpoint& local);
  Status connect(const Ipv4Endpoint& peer);
  // Keeps an ICMP port-unreachable from failing later receives of a connected
  // socket (SIO_UDP_CONNRESET off on Windows).
  Status disableConnectionReset();
  Result<Ipv4Endpoint> localEndpoint() const;

  enum class Wait { readable, timedOut, interrupted };
  // Sleeps until a datagram can be received, the timeout passes (none: no
  // limit) or interrupt() is called.
  Result<Wait> waitReadable(std::optional<std::chrono::milliseconds> timeout);

  struct Received {
    size_t size = 0;
    Ipv4Endpoint from;
  };
  // One datagram, without waiting; nullopt when none is queued, and when the
  // one queued was larger than the buffer (it is dropped, on every platform).
  Result<std::optional<Received>> receive(std::span<char> buffer);

  // One datagram to the connected peer, or to `to`.
  Result<size_t> send(std::string_view data);
  Result<size_t> sendTo(std::string_view data, const Ipv4Endpoint& to);

  // Ends every present and later waitReadable with Wait::interrupted. Safe to
  // call from any thread while other threads wait.
  void interrupt();

  // Releases the handles; the result is the socket close's. Nothing else may
  // be called afterwards.
  Status close();

 private:
  struct Handles;
  explicit UdpSocket(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

}  // namespace qvn::platform
