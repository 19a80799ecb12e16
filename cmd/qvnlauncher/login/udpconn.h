// The datagram connection the login client talks through, whichever of the two
// transports carries it, and the address it is dialled with.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/udpsocket.h"

namespace qvn {

// A resolved UDP address: IP holds 4 bytes (IPv4) or 16 (IPv6).
struct udpAddr {
  std::vector<uint8_t> IP;
  int Port = 0;

  // "127.0.0.1:26000", "[2001:db8::1]:26000"; a ::ffff:a.b.c.d address is
  // written as a.b.c.d.
  std::string String() const;
};

// The IPv4 form of an address: 4 bytes as they are, 16 bytes only when they
// are ::ffff:a.b.c.d.
std::optional<platform::Ipv4Endpoint> ipv4Endpoint(const udpAddr& address);

// host and port as an IPv4 UDP address; host is a name or a dotted address.
Result<udpAddr> resolveUDPAddr(const std::string& host, int port);

// A point in time on the steady clock; the zero time means no deadline.
using udpDeadline = std::chrono::steady_clock::time_point;
inline constexpr udpDeadline kNoDeadline{};

class udpConn {
 public:
  virtual ~udpConn() = default;

  // One datagram from the peer into buffer: its size. Waits until one comes,
  // the read deadline passes (an error for which isTimeout holds) or the
  // connection is closed from another thread.
  virtual Result<size_t> Read(std::span<char> buffer) = 0;
  // One datagram to the peer; writes are never limited in time.
  virtual Result<size_t> Write(std::string_view bytes) = 0;
  // Ends waiting reads and releases the socket. A second Close returns no error.
  virtual Status Close() = 0;
  // Takes effect at the next wait of a Read.
  virtual Status SetReadDeadline(udpDeadline t) = 0;
  virtual udpAddr RemoteAddr() const = 0;
};

// "use of closed network connection"
Error errClosed();
// Whether e, or the error it wraps, is a timed-out read.
bool isTimeout(const Error& e);

// A failed system call named as the platform names it: "wsaioctl: <cause>".
Error syscallError(std::string_view call, Error cause);
// Whether e is, or wraps, a syscallError of that call.
bool isSyscallError(const Error& e, std::string_view call);

}  // namespace qvn
